#pragma once

#include <QObject>
#include <QWidget>

// The main window. (Placeholder until the settings form lands.)
class ToranikApp : public QObject {
  Q_OBJECT
 public:
  explicit ToranikApp(QWidget* root);

 private:
  QWidget* root_;
};

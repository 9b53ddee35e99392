#include "ui/toranik_app.h"

#include "app/version.h"

ToranikApp::ToranikApp(QWidget* root) : QObject(root), root_(root) {
  root_->setWindowTitle(QStringLiteral("Toranik ") + APP_VERSION);
  root_->resize(920, 760);
}

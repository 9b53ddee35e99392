#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The details button of the window's error boxes. Qt's Persian translation leaves "Show Details..."
// in English, and without it the whole box would be: the button reads «جزئیات» either way.
class DetailsButtonTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;

  bool isEmpty() const override { return false; }

  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    if (qstrcmp(context, "QMessageBox") != 0) return {};
    if (qstrcmp(source, "Show Details...") == 0) return QStringLiteral("جزئیات");
    if (qstrcmp(source, "Hide Details...") == 0) return QStringLiteral("پنهان کردن جزئیات");
    return {};
  }
};

}  // namespace

bool install_qt_translations() {
  static bool installed = false;
  if (installed) return true;
  auto* translator = new QTranslator(QCoreApplication::instance());
  // qtbase holds the texts of the widgets; its translation also names the layout direction, so
  // the toolkit's own dialogs open right to left.
  const bool found = translator->load(QStringLiteral("qtbase_fa"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (found) QCoreApplication::installTranslator(translator);
  else delete translator;
  // Installed last, so it is asked first.
  static bool details_installed = false;
  if (!details_installed) {
    QCoreApplication::installTranslator(new DetailsButtonTexts(QCoreApplication::instance()));
    details_installed = true;
  }
  installed = found;
  return found;
}

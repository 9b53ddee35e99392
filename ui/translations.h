// Qt's own texts (dialog buttons, file dialogs) in Persian, where the system has Qt's translations.
#pragma once

// Installs Qt's Persian translation into the running application, once; false when the system has
// none (on Debian they come with qt6-translations-l10n) and the toolkit's texts stay English. The
// details button of the error boxes reads «جزئیات» in both cases.
bool install_qt_translations();

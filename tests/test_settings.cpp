/*
 * Acquires four components by name and checks that they report a version, then asks for an unknown
 * one and reads the UserVisibleError: the package on its first line, the install command on its
 * last.
 */
#include "common/components.h"
#include "common/errors.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(Components, EveryComponentIsPresentAndAnUnknownOneSaysHowToInstallIt) {
  // Only the first pair needs its type written out; the list's element type is deduced from it.
  for (const auto& [name, install] : {std::pair{COMPONENT_PDF, INSTALL_PDF}, {COMPONENT_ENGINE, INSTALL_ENGINE},
                                      {COMPONENT_IMAGE, INSTALL_IMAGE}, {COMPONENT_DOCX, INSTALL_DOCX}}) {
    EXPECT_FALSE(import_or_error(name, install).version.isEmpty()) << name.toStdString();
  }
  try {
    import_or_error(QStringLiteral("no-such-component"), QStringLiteral("libnothing9"));
    FAIL() << "an unknown component was acquired";
  } catch (const UserVisibleError& e) {
    const QStringList lines = e.message().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("libnothing9")));
    EXPECT_TRUE(lines.last().contains(QStringLiteral("apt-get install libnothing9")));
  }
}

// Paths as users type them: extensions, tilde expansion, and resolving against the working folder
// with symbolic links followed.
#include "common/paths.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Paths, LastExtensionAndStemFollowTheLastDot) {
  struct Case {
    QString path, extension, stem;
  } cases[] = {
      {QStringLiteral("scan.pdf"), QStringLiteral(".pdf"), QStringLiteral("scan")},
      {QStringLiteral("dir.v2/scan.final.PDF"), QStringLiteral(".PDF"), QStringLiteral("scan.final")},
      {QStringLiteral("scan.pdf.bak"), QStringLiteral(".bak"), QStringLiteral("scan.pdf")},
      {QStringLiteral("scan"), QString(), QStringLiteral("scan")},
      {QStringLiteral(".pdf"), QString(), QStringLiteral(".pdf")},   // its only dot comes first
      {QStringLiteral("..pdf"), QStringLiteral(".pdf"), QStringLiteral(".")},
      {QStringLiteral("x.pdf/"), QStringLiteral(".pdf"), QStringLiteral("x")},  // a folder, typed so
      {QStringLiteral("/a/b/گزارش.pdf"), QStringLiteral(".pdf"), QStringLiteral("گزارش")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(paths::last_extension(c.path), c.extension);
    EXPECT_EQ(paths::stem(c.path), c.stem);
    // The one PDF-name rule of the job, the window and the command line.
    EXPECT_EQ(paths::is_pdf_name(c.path), c.extension.compare(QLatin1String(".pdf"), Qt::CaseInsensitive) == 0);
  }
}

#ifndef Q_OS_WIN
// "~user" and symbolic links that name folders are Unix's; Windows has neither (Qt's links there are
// shortcut files, which the file system does not follow).
TEST(Paths, TildeStandsForAHomeFolder) {
  const QString home = QDir::homePath();
  EXPECT_EQ(paths::expand_tilde(QStringLiteral("~")), home);
  EXPECT_EQ(paths::expand_tilde(QStringLiteral("~/x/y")), home + QStringLiteral("/x/y"));
  EXPECT_EQ(paths::expand_tilde(QStringLiteral("~root/x")), QStringLiteral("/root/x"));
  EXPECT_EQ(paths::expand_tilde(QStringLiteral("~no-such-user-5d1/x")), QStringLiteral("~no-such-user-5d1/x"));
  EXPECT_EQ(paths::expand_tilde(QStringLiteral("a/~/b")), QStringLiteral("a/~/b"));
}

TEST(Paths, ResolvingFollowsLinksBeforeDotDotAndNeedsNoExistingPath) {
  QTemporaryDir tmp;
  const QString base = paths::resolve(tmp.path());  // the temporary folder itself may sit under a link
  QDir(base).mkpath(QStringLiteral("real/sub"));
  ASSERT_TRUE(QFile::link(base + QStringLiteral("/real/sub"), base + QStringLiteral("/lnk")));
  ASSERT_TRUE(QFile::link(base + QStringLiteral("/nowhere/target"), base + QStringLiteral("/dangling")));
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(base));
  struct Case {
    QString typed, expected;
  } cases[] = {
      {QStringLiteral("lnk/file"), base + QStringLiteral("/real/sub/file")},
      {QStringLiteral("lnk/../r.json"), base + QStringLiteral("/real/r.json")},
      {QStringLiteral("missing/../x"), base + QStringLiteral("/x")},
      {QStringLiteral("./a/./b"), base + QStringLiteral("/a/b")},
      {QStringLiteral("dangling/more"), base + QStringLiteral("/nowhere/target/more")},
      {base + QStringLiteral("/lnk"), base + QStringLiteral("/real/sub")},
      {QString(), base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    EXPECT_EQ(paths::resolve(c.typed), c.expected);
  }
  QDir::setCurrent(cwd);
}
#endif  // Q_OS_WIN

}  // namespace

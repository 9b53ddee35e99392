// A test program whose one job never ends: its engine never answers, and the job's own time limit
// is minutes away. test_ocr_job runs it with TORANIK_TEST_JOB_SECONDS=1 to see the job harness's
// watchdog end it; it is not a test of its own. The engine writes its process id to
// "$TORANIK_TEST_HANG_DIR/engine.pid".
#include "support/fake_engine.h"
#include "support/job_harness.h"
#include "support/test_env.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(HangingJob, AnEngineThatNeverAnswers) {
  const QString dir = qEnvironmentVariable("TORANIK_TEST_HANG_DIR");
  ASSERT_FALSE(dir.isEmpty());
  fake_engine::Options engine;
  engine.extra = QStringLiteral("if [ \"$1\" = stdin ]; then echo $$ > '%1/engine.pid.tmp'; "
                                "mv '%1/engine.pid.tmp' '%1/engine.pid'; exec sleep 600; fi")
                     .arg(dir);
  OcrSettings s = job_harness::default_settings(testenv::fixture(QStringLiteral("marked5.pdf")),
                                                QDir(dir).filePath(QStringLiteral("out")));
  s.tesseract_cmd = fake_engine::write(QDir(dir).filePath(QStringLiteral("tesseract")), engine);
  s.page_spec = QStringLiteral("1");
  job_harness::run(s);
  ADD_FAILURE() << "the job ended although its engine never answered";
}

// testQvSharedEvents: the tester program. One window, TForm1; the program ends when it
// closes.
#include <QTimer>
#include <cstdlib>

#include "qvsharedevents/Application.h"
#include "tester/testQvSharedEvents1.h"

namespace {

// QV_TESTER_SCREENSHOT=<file.png> makes the window save a picture of itself there once it
// has been up for a moment: make run shows the testers that way where there is no display.
void ScheduleScreenshot(tester::TForm1& form) {
  const char* path = std::getenv("QV_TESTER_SCREENSHOT");
  if (path == nullptr || path[0] == '\0') return;
  constexpr int kSettleMs = 1500;  // long enough for the testers to greet each other
  QTimer::singleShot(kSettleMs, form.Widget(),
                     [&form, file = QString::fromLocal8Bit(path)] { form.Widget()->grab().save(file, "PNG"); });
}

}  // namespace

int main(int argc, char** argv) {
  forms::TApplication& application = forms::Application();
  // The program's own name, not a stand-in, names its windows' class.
  application.Initialize(argc, argv);
  tester::PrepareForDesktop();
  application.SetTitle("QvSharedEvents tester");
  ScheduleScreenshot(application.CreateForm<tester::TForm1>());
  return application.Run();
}

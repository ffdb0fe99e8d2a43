// The main window's Preview: one server per open site, gone with the window.
#include "app/preview.h"

#include "app/main_window.h"
#include "app/test_support.h"
#include "serve/test_support.h"

#include <chrono>
#include <thread>

namespace wl::testing {
namespace {

using serve::testing::curl;

class PreviewTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    hotel_ = site("hotel", "main.html\r\nWebloom.txt\r\n\r\n1,128,0,65535,0");
    std::filesystem::create_directories(hotel_ + "/templates/frames");
    spit(hotel_ + "/templates/frames/main.html", "<html><body><p>[LANG_ID]</p></body></html>\r\n");
    std::filesystem::current_path(config(hotel_));
  }
  std::string hotel_;
};

TEST_F(PreviewTest, OneServerPerSiteBuiltAndStoppedWithTheWindow) {
  ScriptUi ui;
  std::string url;
  {
    MainWindow w(ui, start_, "hotel");
    ASSERT_EQ(w.start("Webloom.txt"), kOk);
    ASSERT_EQ(w.command(maincmd::kPreview), kOk) << (ui.boxes.empty() ? "" : ui.boxes.back());
    ASSERT_EQ(ui.opened.size(), 1u);
    url = ui.opened[0];
    EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    // The site is built by the preview before it is looked at.
    serve::testing::EventStream events(url + "__webloom/events");
    ASSERT_TRUE(events.waitFor(": connected"));
    for (int k = 0; k < 100 && curl(url + "index_en.html").status != 200; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    serve::testing::Reply page = curl(url + "index_en.html");
    EXPECT_NE(page.body.find("<p>_en</p>"), std::string::npos) << page.status << page.body;
    // A second Preview opens the same server.
    ASSERT_EQ(w.command(maincmd::kPreview), kOk);
    ASSERT_EQ(ui.opened.size(), 2u);
    EXPECT_EQ(ui.opened[1], url);
    EXPECT_TRUE(w.close(nullptr));
    EXPECT_EQ(curl(url).status, 0);  // nobody answers
  }
  // A site that is none is told, and nothing is opened.
  SitePreview none;
  EXPECT_EQ(none.start(path("nowhere"), "", 0, &url), 164);
  EXPECT_FALSE(none.running());
}

}  // namespace
}  // namespace wl::testing

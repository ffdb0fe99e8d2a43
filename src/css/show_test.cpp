/*
 * Unit tests that hold the show generator to hand-worked numbers. They cover rounded division, the
 * exact style sheets of the transition and the cross strips, and the start of the slider sheets.
 * They also cover shows of no pictures, a bad type, undefined macros and the markup samples. The
 * fixture builds ShowSettings and expands a block into its four vendor forms in the generator's
 * order; macro tables come from inline definitions.
 */
#include "css/show.h"

#include <gtest/gtest.h>

#include <string>

#include "css/test_support.h"

namespace wl {
namespace {

using testing::CssTest;

class CssShowTest : public CssTest {
 protected:
  // The defaults of delay 4 and transit 40 match those of ShowSettings, so most tests pass only
  // the type, id and count.
  static ShowSettings show(int type, const char* id, long n, long s = 4, long t = 40) {
    ShowSettings r;
    r.type = type;
    r.id = id;
    r.images = n;
    r.delay = s;
    r.transit = t;
    return r;
  }
  // The four vendor forms of a block written with "@P" (or "\tP") for the prefix.
  static std::string prefixed(const std::string& block) {
    std::string out;
    for (const char* p : {"-webkit-", "-moz-", "-o-", ""}) {
      std::string b = block;
      // Every "{P}" in the block takes the prefix, and the copies follow the generator's order,
      // ending with the unprefixed one.
      for (std::size_t at; (at = b.find("{P}")) != std::string::npos;) b.replace(at, 3, p);
      out += b;
    }
    return out;
  }
};

TEST(CssShow, RoundedDivision) {
  struct Case {
    long a, b, want;
  } cases[] = {{100, 3, 34}, {10000, 3, 3334}, {100, 1, 100}, {5, 0, 0}, {2500, 100, 25},
               {150, 100, 2}, {149, 100, 1}, {-150, 100, -1}};
  for (const Case& c : cases) EXPECT_EQ(_cssRoundDiv(c.a, c.b), c.want) << c.a << "/" << c.b;
}

TEST_F(CssShowTest, TransitionWorkedNumbers) {
  // In type 0 only the media rule uses a macro, so the table defines just MEDIA_PC_MINWIDTH.
  MacroTable t = table("MEDIA_PC_MINWIDTH=800\n");
  CssText css = _cssShowCss(show(0, "transition", 4), t);
  ASSERT_EQ(css.code, 0) << detail();
  // For 4 pictures at transit 40, step is 2500 and half 500, so the stops are 20, 30 and 100-5 =
  // 95.
  std::string want = prefixed(
      "@{P}keyframes transition {\n 0% {opacity:1;}\n 20% {opacity:1;}\n 30% {opacity:0;}\n 95% "
      "{opacity:0;}\n}\n");
  want += "#transition figure {\n\tposition: absolute;\n\tmargin: 0;\n}\n"
          "#transition figure img {\n\tposition: absolute;\n}\n";
  want += "#transition img {\n" +
          prefixed("\t{P}animation: 16s transition infinite ease-in-out;\n") + "}\n";
  // Picture j waits 4*(4-j) seconds: 12, 8, 4 and 0.
  for (int j = 1; j <= 4; ++j) {
    want += "#transition img:nth-of-type(" + std::to_string(j) + ") {\n" +
            prefixed("\t{P}animation-delay: " + std::to_string(4 * (4 - j)) + "s;\n") + "}\n";
  }
  want += "/* For small screens and phones*/\n@media only screen and (max-width: 800px), @media "
          "(pointer: coarse) {\n#transition figure img{\n\twidth: 300px;\n}\n}\n";
  EXPECT_EQ(css.text, want);
}

TEST_F(CssShowTest, SliderWorkedNumbers) {
  MacroTable t = table("IMG_BACK_COLOR=#000\n");
  CssText css = _cssShowCss(show(1, "slider", 4), t);
  ASSERT_EQ(css.code, 0) << detail();
  // Picture i arrives at 25i percent and holds until 25i-10, the full change time of 1000
  // hundredths; the last stop is forced to 100.
  std::string want = prefixed(
      "@{P}keyframes slider {\n0% { left: 0%; }\n15% { left: 0%; }\n25% { left: -100%; }\n"
      "40% { left: -100%; }\n50% { left: -200%; }\n65% { left: -200%; }\n75% { left: -300%; }\n"
      "90% { left: -300%; }\n100% { left: -400%; }\n}\n");
  // Image width is round(100/5) = 20% of a 500% strip, and the animation runs 16 s, which is 4
  // pictures of 4 s.
  want += "\nbody { margin: 0; }\ndiv#slider { overflow: hidden; background-color: #000;}\n"
          "div#slider  img { width: 20%; float: left; }\ndiv#slider figure {\n\tposition: "
          "relative;\n\twidth: 500%;\n\tmargin: 0;\n\tleft: 0;\n\ttext-align: left;\n\t"
          "font-size: 0;\n\tanimation: 16s slider infinite;\n}\n";
  // Only the start is compared, because the per-picture animation rules follow it.
  EXPECT_EQ(css.text.substr(0, want.size()), want);
  EXPECT_NE(css.text.find("#slider img:nth-of-type(4) {\n\t-webkit-animation-delay: 0s;\n"),
            std::string::npos);
  // Only type 0 adds the media rule.
  EXPECT_EQ(css.text.find("@media"), std::string::npos);
  // The vertical slider moves the pictures' tops.
  css = _cssShowCss(show(3, "vslider", 2), t = table("IMG_BACK_COLOR=#000\nIMG_HIGH_PERCENT=40"));
  ASSERT_EQ(css.code, 0) << detail();
  EXPECT_NE(css.text.find("@keyframes vslider {\n0% { top: 0%; }\n30% { top: 0%; }\n"
                          "50% { top: -100%; }\n80% { top: -100%; }\n100% { top: -200%; }\n}\n"),
            std::string::npos);
  EXPECT_NE(css.text.find("height: 40vw;"), std::string::npos);
}

TEST_F(CssShowTest, CrossStrips) {
  MacroTable t = table("IMG_BACK_COLOR='#fff'\n");
  // Type 2 never uses the id. Delay 20 shows that the strips last delay seconds, not the 80-second
  // cycle.
  CssText css = _cssShowCss(show(2, "ignored", 4, 20), t);
  ASSERT_EQ(css.code, 0) << detail();
  // The quoted colour definition comes out as #fff in the expected text.
  std::string want =
      prefixed("@{P}keyframes crossleft {\n0% { left: 0%; }\n100% { left: -400%; }\n}\n") +
      prefixed("@{P}keyframes crossright {\n0% { left: -400%; }\n100% { left: 0%; }\n}\n") +
      "#crossleft img {\n\twidth: 20%;\n\tfloat: left;\n}\n#crossleft {\n\tposition: "
      "relative;\n\twidth: 500%;\n\tmargin: 0;\n\tanimation: 20s crossleft infinite linear;\n}\n"
      "#cross {\n\twidth: 100%;\n\toverflow: hidden;\n\tbackground-color: #fff;\n}\n"
      "#crossright img {\n\twidth: 20%;\n\tfloat: left;\n}\n#crossright {\n\tposition: "
      "absolute;\n\twidth: 500%;\n\tmargin: 0;\n\tanimation: 20s crossright infinite "
      "ease-in-out;\n}\n";
  EXPECT_EQ(css.text, want);
}

TEST_F(CssShowTest, NoPicturesAndBadInput) {
  MacroTable t = table("MEDIA_PC_MINWIDTH=800\nIMG_BACK_COLOR=#000\n");
  // With no pictures every division by 0 yields 0 and the fade length is raised to 1, so the last
  // stop is 99 and no nth-of-type rules are written.
  CssText css = _cssShowCss(show(0, "t", 0), t);
  ASSERT_EQ(css.code, 0);
  EXPECT_NE(css.text.find(" 0% {opacity:1;}\n 0% {opacity:1;}\n 0% {opacity:0;}\n 99% "),
            std::string::npos);
  EXPECT_EQ(css.text.find("nth-of-type"), std::string::npos);
  css = _cssShowCss(show(1, "s", 0), t);
  // A slider of no pictures keeps only its 0% stop.
  EXPECT_NE(css.text.find("@keyframes s {\n0% { left: 0%; }\n}\n"), std::string::npos);

  EXPECT_EQ(_cssShowCss(show(4, "x", 4), t).code, kErrBadInput);
  MacroTable empty;
  // With no definitions the slider's background colour is undefined. The code is kErrQuiet, the
  // text is emptied and the table lists the name.
  css = _cssShowCss(show(1, "s", 4), empty);
  EXPECT_EQ(css.code, kErrQuiet);
  EXPECT_EQ(css.text, "");
  EXPECT_EQ(empty.undefined(), std::vector<std::string>{"IMG_BACK_COLOR"});
}

TEST_F(CssShowTest, HtmlSamples) {
  // Types other than 0 repeat the first picture after the last.
  EXPECT_EQ(_cssShowHtml(show(1, "slider", 2)),
            "<div id=\"slider\">\n  <figure>\n    <img src=\"img1jpg\">\n    <img "
            "src=\"img2jpg\">\n    <img src=\"img1jpg\">\n  </figure>\n</div>");
  const std::string lines = "    <img src=\"img1jpg\">\n    <img src=\"img2jpg\">\n";
  // The id "mine" does not reach the type 0 sample.
  EXPECT_EQ(_cssShowHtml(show(0, "mine", 2)),
            "/******* Best sintax ***********/\n<div id=\"transition\">\n  <figure>\n" + lines +
                "  </figure>\n</div>\n/******* Alt sintax ***********/\n<div "
                "id=\"transition\">\n  <div style=\"width: IMGWID; height: IMGHIG\">\n" +
                lines + "  </div>\n</div>\n");
  const std::string strip = lines + "    <img src=\"img1jpg\">\n";
  EXPECT_EQ(_cssShowHtml(show(2, "x", 2)),
            "<div id=\"cross\">\n  <div id=\"fixed-img\">\n    <center>\n      <img "
            "src=\"image\">\n    </center>\n  </div>\n  <figure id=\"crossleft\">\n" +
                strip + "  </figure>\n  <figure id=\"crossright\">\n" + strip +
                "  </figure>\n</div>");
}

}  // namespace
}  // namespace wl

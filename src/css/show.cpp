/*
 * Builds the style sheet and a sample of the markup for a pure-CSS picture show of one of four
 * types. _cssShowSettings turns the form's value list into ShowSettings. _cssShowCss derives step,
 * half and cycle from those settings and writes the keyframes, each in four vendor forms, and the
 * base rules. For types 0, 1 and 3 it also writes one animation rule per picture. Only the base
 * rules and the type 0 media rule go through macro substitution. _cssShowHtml writes the matching
 * markup, in which types 1 to 3 repeat the first picture at the end.
 */
#include "css/show.h"

#include <initializer_list>
#include <string_view>

#include "runtime/error.h"
#include "runtime/stack.h"

namespace wl {
namespace {

// Ends with the empty prefix, so the unprefixed form of each block always comes last.
constexpr const char* kPrefixes[] = {"-webkit-", "-moz-", "-o-", ""};

// printf-like filling of the templates: each "%s" takes the next argument,
// "%%" is one "%". The templates are the program's own.
std::string fill(std::string_view tmpl, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  // A '%' that ends the template or is followed by any other character is copied as it stands; a
  // "%s" past the last argument adds nothing.
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size()) {
      if (tmpl[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (tmpl[i + 1] == 's') {
        if (arg != args.end()) out += *arg++;
        ++i;
        continue;
      }
    }
    out += tmpl[i];
  }
  return out;
}

// Every "[$]" replaced by what.
std::string dollar(std::string s, std::string_view what) {
  // The search resumes after the inserted text, so a replacement that itself contains "[$]" is not
  // replaced again and the loop ends.
  for (std::size_t p = 0; (p = s.find("[$]", p)) != std::string::npos; p += what.size())
    s.replace(p, 3, what);
  return s;
}

// The block once for each vendor prefix, in order.
std::string perPrefix(const std::string& block) {
  std::string out;
  for (const char* p : kPrefixes) out += dollar(block, p);
  return out;
}

std::string num(long v) { return std::to_string(v); }

struct Derived {
  long step, half, cycle;
};
// Values are in hundredths of a percent of the cycle: step is one picture's share, half is half
// the change time, and cycle is the whole show in seconds. For 4 pictures, transit 40 and delay 4:
// step 10000/4 = 2500, half round(4000/4)/2 = 500, cycle 16. With no pictures both divisions give
// 0.
Derived derived(const ShowSettings& s) {
  return {_cssRoundDiv(10000, s.images), _cssRoundDiv(s.transit * 100, s.images) / 2,
          s.images * s.delay};
}

std::string transitionKeyframes(const ShowSettings& s, const Derived& d) {
  // h is the fade length in whole percent, kept at least 1 so the last stop stays below 100; with
  // no pictures every other stop is 0 and the last is 99.
  long h = _cssRoundDiv(d.half, 100);
  if (h == 0) h = 1;
  // With step 2500 and half 500 the stops are 0, 20, 30 and 95 percent: a picture holds until step
  // minus half, is gone at step plus half, and stays hidden until the cycle restarts.
  return perPrefix(fill(
      "@[$]keyframes %s {\n 0%% {opacity:1;}\n %s%% {opacity:1;}\n %s%% {opacity:0;}\n %s%% "
      "{opacity:0;}\n}\n",
      {s.id, num(_cssRoundDiv(d.step - d.half, 100)), num(_cssRoundDiv(d.step + d.half, 100)),
       num(100 - h)}));
}

std::string sliderKeyframes(const ShowSettings& s, const Derived& d) {
  const std::string prop = s.type == 3 ? "top" : "left";
  constexpr std::string_view stop = "%s%% { %s: %s%%; }\n";
  std::string body = fill(stop, {"0", prop, "0"});
  // Picture i holds its place until at minus the full change time, then has moved one frame on by
  // at. For 4 pictures with transit 40 the stops are 15% at 0, 25% at -100, and so on up to 90% at
  // -300 and 100% at -400.
  for (long i = 1; i <= s.images; ++i) {
    const long at = _cssRoundDiv(d.step * i, 100);
    const auto first = static_cast<std::uint16_t>(at - _cssRoundDiv(d.half * 2, 100));
    body += fill(stop, {num(first), prop, num(-(i - 1) * 100)});
    // The last stop is set to 100 whatever rounding step*i gives, so the move ends exactly with
    // the cycle.
    body += fill(stop, {num(i == s.images ? 100 : at), prop, num(-i * 100)});
  }
  return perPrefix(fill("@[$]keyframes %s {\n%s}\n", {s.id, body}));
}

std::string stripKeyframes(const ShowSettings& s) {
  constexpr std::string_view t =
      "@[$]keyframes %s {\n0%% { left: %s%%; }\n100%% { left: %s%%; }\n}\n";
  // Both strips travel the whole width of n pictures, crossleft from 0 to -100n percent and
  // crossright back; for 4 pictures that is between 0% and -400%.
  const std::string far = num(-100 * s.images);
  return perPrefix(fill(t, {"crossleft", "0", far})) +
         perPrefix(fill(t, {"crossright", far, "0"}));
}

std::string stripRule(const ShowSettings& s, const char* name, const char* position,
                      const char* timing) {
  // The strip's name stands in for the show's id. Each image takes round(100/(n+1)) percent of a
  // strip (n+1)*100 percent wide, which leaves room for the repeated first picture; for n=4 that
  // is 20% of 500%. The animation lasts delay seconds, not the cycle.
  return dollar(fill("#[$] img {\n\twidth: %s%%;\n\tfloat: left;\n}\n#[$] {\n\tposition: "
                     "%s;\n\twidth: %s%%;\n\tmargin: 0;\n\tanimation: %ss %s infinite %s;\n}\n",
                     {num(_cssRoundDiv(100, s.images + 1)), position,
                      num((s.images + 1) * 100), num(s.delay), name, timing}),
                name);
}

// fill runs before dollar, so every "[$]" passes fill untouched and takes the id, which also names
// the keyframes. [IMG_BACK_COLOR], and for type 3 [IMG_HIGH_PERCENT], are left for macro
// substitution.
std::string baseCss(const ShowSettings& s, const Derived& d) {
  switch (s.type) {
    case 0:
      return dollar("#[$] figure {\n\tposition: absolute;\n\tmargin: 0;\n}\n#[$] figure img "
                    "{\n\tposition: absolute;\n}\n",
                    s.id);
    case 1:
      return dollar(
          fill("\nbody { margin: 0; }\ndiv#[$] { overflow: hidden; background-color: "
               "[IMG_BACK_COLOR];}\ndiv#[$]  img { width: %s%%; float: left; }\ndiv#[$] figure "
               "{\n\tposition: relative;\n\twidth: %s%%;\n\tmargin: 0;\n\tleft: 0;\n\ttext-align: "
               "left;\n\tfont-size: 0;\n\tanimation: %ss [$] infinite;\n}\n",
               {num(_cssRoundDiv(100, s.images + 1)), num((s.images + 1) * 100), num(d.cycle)}),
          s.id);
    case 3:
      return dollar(
          fill("\nbody { margin: 0; }\ndiv#[$] { overflow: hidden; height: [IMG_HIGH_PERCENT]vw; "
               "background-color: [IMG_BACK_COLOR];}\ndiv#[$]  img { width: 100%%; float: left; "
               "}\ndiv#[$] figure {\n\tposition: relative;\n\twidth: 100%%;\n\tmargin: "
               "0;\n\tleft: 0;\n\ttext-align: left;\n\tfont-size: 0;\n\tanimation: %ss [$] "
               "infinite;\n}\n",
               {num(d.cycle)}),
          s.id);
    default:
      return stripRule(s, "crossleft", "relative", "linear") +
             "#cross {\n\twidth: 100%;\n\toverflow: hidden;\n\tbackground-color: "
             "[IMG_BACK_COLOR];\n}\n" +
             stripRule(s, "crossright", "absolute", "ease-in-out");
  }
}

// A first rule gives every picture the whole cycle. Picture j is then delayed by delay*(n-j)
// seconds, so the last picture starts at once: for 4 pictures of 4 s the delays are 12, 8, 4 and
// 0.
std::string animationRules(const ShowSettings& s, const Derived& d) {
  constexpr std::string_view rule = "#%s img%s {\n%s}\n";
  std::string out = fill(
      rule, {s.id, "",
             perPrefix(fill("\t[$]animation: %ss %s infinite ease-in-out;\n", {num(d.cycle), s.id}))});
  for (long j = 1; j <= s.images; ++j) {
    out += fill(rule, {s.id, fill(":nth-of-type(%s)", {num(j)}),
                       perPrefix(fill("\t[$]animation-delay: %ss;\n",
                                      {num(s.delay * (s.images - j))}))});
  }
  return out;
}

// Substitutes into out, keeping the first code met.
void substituted(CssText* out, const std::string& text, MacroTable& table) {
  CssText sub = _cssSubstitute(text, table);
  // A later nonzero code replaces only kErrQuiet, so a harder error outranks undefined names; the
  // substituted text is appended whatever the code.
  if (sub.code && (!out->code || out->code == kErrQuiet)) out->code = sub.code;
  out->text += sub.text;
}

}  // namespace

// Reads fields 1 to 5 of the value list. The casts narrow type to 0..255 and the counts to
// 0..65535 before they are widened again.
ShowSettings _cssShowSettings(const CssValues& v) {
  ShowSettings s;
  s.type = static_cast<std::uint8_t>(v.number(1));
  s.id = v.field(2);
  s.images = static_cast<std::uint16_t>(v.number(3));
  s.delay = static_cast<std::uint16_t>(v.number(4));
  s.transit = static_cast<std::uint16_t>(v.number(5));
  return s;
}

// The remainder takes the sign of a, so a negative quotient never rounds: 150/100 gives 2,
// -150/100 gives -1, and 100/3 gives 34. When b is below 2, b/2 is not above 0 and the truncated
// quotient stands.
long _cssRoundDiv(long a, long b) {
  if (b == 0) return 0;
  long q = a / b, r = a % b;
  if (b / 2 > 0 && r >= b / 2) q += q >= 0 ? 1 : -1;
  return q;
}

CssText _cssShowCss(const ShowSettings& s, MacroTable& table) {
  // Checked before anything is derived; the error carries the type in its detail and comes with no
  // text.
  if (s.type > 3 || s.type < 0) {
    StackScope sc;
    return {{}, _errorDetail(kErrBadInput, _strPush("image show type " + num(s.type) +
                                                    ": not one of 0 to 3"))};
  }
  const Derived d = derived(s);
  CssText out;
  // Type 2 has only strip keyframes and base rules. Keyframes and animation rules are put into
  // out.text directly and never substituted; only the base rules and the media rule pass through
  // the table.
  if (s.type == 2) {
    out.text = stripKeyframes(s);
    substituted(&out, baseCss(s, d), table);
  } else {
    out.text = s.type == 0 ? transitionKeyframes(s, d) : sliderKeyframes(s, d);
    substituted(&out, baseCss(s, d), table);
    out.text += animationRules(s, d);
    if (s.type == 0) {
      substituted(&out,
                  fill("/* For small screens and phones*/\n@media only screen and (max-width: "
                       "[MEDIA_PC_MINWIDTH]px), @media (pointer: coarse) {\n#%s figure "
                       "img{\n\twidth: 300px;\n}\n}\n",
                       {s.id}),
                  table);
    }
  }
  // On any code, undefined names included, the caller gets no text, so nothing half-substituted
  // can be written.
  if (out.code) out.text.clear();
  return out;
}

std::string _cssShowHtml(const ShowSettings& s) {
  std::string lines;
  // Pictures are named img1jpg to imgNjpg. Types other than 0 repeat the first picture at the end,
  // matching the extra width of the strips.
  for (long k = 1; k <= s.images; ++k) lines += fill("    <img src=\"img%sjpg\">\n", {num(k)});
  if (s.type != 0) lines += fill("    <img src=\"img%sjpg\">\n", {"1"});
  switch (s.type) {
    // Both type 0 samples use the div id "transition", whatever the settings' id.
    case 0:
      return fill(
          "/******* Best sintax ***********/\n<div id=\"transition\">\n  <figure>\n%s  "
          "</figure>\n</div>\n/******* Alt sintax ***********/\n<div id=\"transition\">\n  <div "
          "style=\"width: IMGWID; height: IMGHIG\">\n%s  </div>\n</div>\n",
          {lines, lines});
    // Both strips hold the same n+1 picture lines.
    case 2:
      return fill("<div id=\"cross\">\n  <div id=\"fixed-img\">\n    <center>\n      <img "
                  "src=\"image\">\n    </center>\n  </div>\n  <figure id=\"crossleft\">\n%s  "
                  "</figure>\n",
                  {lines}) +
             fill("  <figure id=\"crossright\">\n%s  </figure>\n</div>", {lines});
    default:
      return fill("<div id=\"%s\">\n  <figure>\n%s  </figure>\n</div>", {s.id, lines});
  }
}

}  // namespace wl

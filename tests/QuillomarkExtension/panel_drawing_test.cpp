// The panel's drawing: the beta watermark's tiles and the drag image as
// recorded shapes, the cards' looks as the fills and strokes they make,
// coarse pixels of a rendered panel, and the host's picture commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "panel/DropIntakeBar.hpp"
#include "panel/PanelWidgets.hpp"
#include "panel_fixture.hpp"
#include "platform/layout_engine.hpp"
#include "platform/render_recording.hpp"
#include "platform/render_tree.hpp"
#include "render/bitmap.hpp"

namespace quillomark::extension_tests {
namespace {

using namespace platform;

bool _near(double a, double b, double tolerance = 1e-6) { return std::fabs(a - b) <= tolerance; }

bool _near(Point a, Point b, double tolerance = 1e-6) { return _near(a.x, b.x, tolerance) && _near(a.y, b.y, tolerance); }

bool _near(const Color& a, const Color& b, double tolerance = 0.02) {
  return _near(a.red, b.red, tolerance) && _near(a.green, b.green, tolerance) && _near(a.blue, b.blue, tolerance) &&
         _near(a.alpha, b.alpha, tolerance);
}

bool _near(Rect a, Rect b, double tolerance = 1e-6) {
  return _near(a.origin, b.origin, tolerance) && _near(a.size.width, b.size.width, tolerance) &&
         _near(a.size.height, b.size.height, tolerance);
}

// How many pixels of the rectangle (in the picture) are near `color`.
int _count(const render::Bitmap& b, Rect r, const std::function<bool(const Color&)>& test) {
  int n = 0;
  for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y)
    for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) n += test(b.pixel(x, y));
  return n;
}

bool _bright(const Color& c) { return 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue > 0.6; }

// The first recorded operation of the kind whose device bounds are `r`.
const DrawOperation* _at(const RecordingContext& r, DrawOperation::Kind kind, Rect bounds) {
  for (const auto& op : r.operations())
    if (op.kind == kind && _near(op.deviceBounds(), bounds, 1e-6)) return &op;
  return nullptr;
}

struct DrawingTest : PanelFixture {
  render::TextSystem text;

  DrawingTest() { t.bundle = Bundle::load(QM_EXTENSION_BUNDLE_DIR); }
  void beta() {
    const Bundle loaded = Bundle::load(QM_EXTENSION_BUNDLE_DIR);
    t.bundle = Bundle(loaded.strings(), {{"QMBetaBuild", DefaultsValue(true)}});
  }
};

// The text of every tile, read back from the drawing: where it lands, and,
// undoing the rotation about the centre, where it stood in the tiling.
TEST_F(DrawingTest, WatermarkTilesTheRotatedTextWithOddRowsHalfATileAlong) {
  extension::BetaWatermarkView mark;
  mark.frame = Rect{{0, 0}, {600, 400}};
  RecordingContext r(text);
  drawTree(mark, r);

  const auto tiles = r.texts("BETA");
  const AttributedString beta{{TextRun{"BETA", Font::boldSystem(34), Color::labelColor().withAlpha(0.07), {}}}};
  const Size ts = text.measure(beta);
  const auto origins = mark.tileTextOrigins(ts);
  ASSERT_EQ(tiles.size(), origins.size());
  ASSERT_GT(tiles.size(), 20u);

  // The view is not flipped: its y grows upward, from the bottom of the
  // picture. The text's top left is (x, y + height) before the rotation.
  const double angle = -std::numbers::pi / 6;
  const Point centre{300, 200};
  std::map<double, std::vector<double>> rows;  // y -> x, back in the tiling
  for (size_t i = 0; i < tiles.size(); ++i) {
    const DrawOperation& op = *tiles[i];
    EXPECT_EQ(op.text, beta);
    EXPECT_EQ(op.textBox, ts);
    const Point local{origins[i].x, origins[i].y + ts.height};
    const double dx = local.x - centre.x, dy = local.y - centre.y;
    const Point turned{centre.x + dx * std::cos(angle) - dy * std::sin(angle),
                       centre.y + dx * std::sin(angle) + dy * std::cos(angle)};
    const Point device = op.ctm.apply({0, 0});
    EXPECT_TRUE(_near(device, Point{turned.x, 400 - turned.y}, 1e-6)) << i;
    // The line of text runs 30 degrees down to the right on the picture.
    const Point along = op.ctm.apply({1, 0});
    EXPECT_TRUE(_near(Point{along.x - device.x, along.y - device.y}, Point{std::cos(angle), -std::sin(angle)})) << i;

    // Undo the rotation and the flip: the tile's text origin.
    const Point up{device.x, 400 - device.y};
    const double ux = up.x - centre.x, uy = up.y - centre.y;
    const Point back{centre.x + ux * std::cos(-angle) - uy * std::sin(-angle),
                     centre.y + ux * std::sin(-angle) + uy * std::cos(-angle) - ts.height};
    rows[std::round(back.y * 1e6) / 1e6].push_back(back.x);
  }
  // Rows 160 apart over the view grown by 600 on every side, odd rows 110
  // further along, tiles 220 apart.
  int row = 0;
  double firstEven = 0;
  for (const auto& [y, xs] : rows) {
    EXPECT_NEAR(y, -600 + 160 * row + (160 - ts.height) / 2, 1e-6);
    if (row == 0) firstEven = xs.front();
    EXPECT_NEAR(xs.front(), firstEven + (row % 2 ? 110 : 0), 1e-6) << "row " << row;
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i] - xs[i - 1], 220, 1e-6);
    ++row;
  }
  EXPECT_EQ(row, 10);  // -600 .. 1000 in steps of 160
}

TEST_F(DrawingTest, BetaWatermarkIsDrawnOverTheFrameAndTheDropBar) {
  beta();
  load();
  layoutTree(*vc->view(), {1267, 792}, text);
  RecordingContext r(text);
  drawTree(*vc->view(), r);
  const auto& ops = r.operations();
  const auto barFill = _at(r, DrawOperation::Kind::fill, frameInRoot(*Hook::dropBar(*vc)));
  ASSERT_NE(barFill, nullptr);
  const auto tiles = r.texts("BETA");
  ASSERT_FALSE(tiles.empty());
  EXPECT_GT(tiles.front() - ops.data(), barFill - ops.data());
  // Without the flag, no watermark.
  t.bundle = Bundle::load(QM_EXTENSION_BUNDLE_DIR);
  load();
  layoutTree(*vc->view(), {1267, 792}, text);
  RecordingContext plain(text);
  drawTree(*vc->view(), plain);
  EXPECT_TRUE(plain.texts("BETA").empty());
}

TEST_F(DrawingTest, DragImageIsABlueRoundedRectangleWithTheCentredTitle) {
  load();
  const DragImage image = Hook::dropBar(*vc)->makeDragOutImage();
  RecordingContext r(text);
  drawDragImage(image, r);
  ASSERT_EQ(r.operations().size(), 2u);
  const DrawOperation& fill = r.operations()[0];
  EXPECT_EQ(fill.kind, DrawOperation::Kind::fill);
  EXPECT_EQ(fill.shape, Shape::roundedRect(Rect{{0, 0}, {140, 34}}, 7));
  EXPECT_EQ(fill.color, Color::systemBlue().withAlpha(0.9));
  const DrawOperation& title = r.operations()[1];
  EXPECT_EQ(title.text.string(), "Quillomark 결과");
  EXPECT_EQ(title.text.runs[0].font, Font::boldSystem(12));
  EXPECT_EQ(title.text.runs[0].color, Color::white(1));
  const Rect box = title.deviceBounds();
  EXPECT_NEAR(box.midX(), 70, 1e-6);
  EXPECT_NEAR(box.midY(), 17, 1e-6);

  const render::Bitmap pixels = render::renderDragImage(image, text);
  ASSERT_EQ(pixels.width, 140);
  ASSERT_EQ(pixels.height, 34);
  EXPECT_LT(pixels.pixel(0, 0).alpha, 0.3);  // the rounded corner
  EXPECT_TRUE(_near(pixels.pixel(4, 17), Color::systemBlue().withAlpha(0.9), 0.02));
  EXPECT_GT(_count(pixels, Rect{{20, 8}, {100, 18}}, [](const Color& c) { return _near(c, Color::white(1), 0.1); }),
            20);
}

TEST_F(DrawingTest, LauncherTilesButtonsAndDropBarHaveTheirLooks) {
  load();
  helperRunning(true);
  layoutTree(*vc->view(), {1267, 792}, text);
  RecordingContext r(text);
  drawTree(*vc->view(), r);

  for (size_t tag = 0; tag < 4; ++tag) {
    const View& tile = control("idleTaskButtonClicked:", tag);
    const Rect at = frameInRoot(tile);
    const DrawOperation* fill = _at(r, DrawOperation::Kind::fill, at);
    ASSERT_NE(fill, nullptr) << tag;
    EXPECT_EQ(fill->shape.radius, 9);
    EXPECT_EQ(fill->color, tag == 0 ? Hook::taskBlue(*vc) : Hook::taskOffBg(*vc)) << tag;
    // Unselected tiles have a faint 1-point border inside their edge.
    const DrawOperation* border = _at(r, DrawOperation::Kind::stroke, at.insetBy(0.5, 0.5));
    EXPECT_EQ(border != nullptr, tag != 0) << tag;
    if (border) {
      EXPECT_EQ(border->color, Color::white(1, 0.1));
    }
  }
  const DrawOperation* launch = _at(r, DrawOperation::Kind::fill, frameInRoot(control("idleLaunchClicked:")));
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->color, Hook::launchCrimson(*vc));

  const Rect bar = frameInRoot(*Hook::dropBar(*vc));
  const DrawOperation* barFill = _at(r, DrawOperation::Kind::fill, bar);
  const DrawOperation* barBorder = _at(r, DrawOperation::Kind::stroke, bar.insetBy(0.75, 0.75));
  ASSERT_NE(barFill, nullptr);
  ASSERT_NE(barBorder, nullptr);
  EXPECT_EQ(barFill->color, Color::systemTeal().withAlpha(0.1));
  EXPECT_EQ(barBorder->color, Color::systemTeal().withAlpha(0.55));
  EXPECT_EQ(barBorder->lineWidth, 1.5);
  EXPECT_EQ(barBorder->shape.radius, 8.25);
}

TEST_F(DrawingTest, RenderedCardShowsItsHeadlineAccentAndProgress) {
  load();
  publish(stateJson("analyzing", 0.4));
  const Size size{1267, 792};
  layoutTree(*vc->view(), size, text);
  const render::Bitmap picture = render::renderTree(*vc->view(), text);
  ASSERT_EQ(picture.width, 1267);
  ASSERT_EQ(picture.height, 792);
  EXPECT_TRUE(_near(picture.pixel(5, 5), Color::white(0.11), 0.01));

  const auto labels = vc->outlet("cardContainer")->descendantsOfType<TextField>();
  const TextField* headline = nullptr;
  const TextField* percent = nullptr;
  for (const TextField* l : labels) {
    if (l->font == Font::system(16, FontWeight::semibold)) headline = l;
    if (l->displayedText() == "40%") percent = l;
  }
  ASSERT_NE(headline, nullptr);
  ASSERT_NE(percent, nullptr);
  EXPECT_GT(_count(picture, frameInRoot(*headline), _bright), 30);
  // Nothing bright between the card and the drop bar.
  const Rect card = frameInRoot(*vc->outlet("cardContainer"));
  EXPECT_EQ(_count(picture, Rect{{0, card.maxY() + 2}, {1267, 792 - 56 - card.maxY() - 4}}, _bright), 0);
  // The percentage in the accent orange (its antialiased strokes blend with
  // the grey card: red well above blue, green between).
  auto orange = [](const Color& c) { return c.red - c.blue > 0.3 && c.green < c.red && c.green > c.blue; };
  EXPECT_GT(_count(picture, frameInRoot(*percent), orange), 15);
  EXPECT_EQ(_count(picture, frameInRoot(*headline), orange), 0);
  // The bar: blue over its first 40 %, not beyond.
  const auto bars = vc->outlet("cardContainer")->descendantsOfType<ProgressIndicator>();
  const ProgressIndicator* bar = nullptr;
  for (const auto* p : bars)
    if (p->style == ProgressIndicatorStyle::bar) bar = p;
  ASSERT_NE(bar, nullptr);
  const Rect b = frameInRoot(*bar);
  auto blue = [](const Color& c) { return _near(c, Color::systemBlue(), 0.05); };
  EXPECT_GT(_count(picture, Rect{{b.minX() + 10, b.minY() + 1}, {b.size.width * 0.4 - 20, 4}}, blue), 900);
  EXPECT_EQ(_count(picture, Rect{{b.minX() + b.size.width * 0.4 + 4, b.minY()}, {b.size.width * 0.6 - 4, 6}}, blue),
            0);
}

// A centred text in a label wider than it (the chapter hint, 670 wide)
// stands in the label's middle.
TEST_F(DrawingTest, CentredTextStandsInTheMiddleOfAWideLabel) {
  d->setInteger("idle.task", 3);
  load();
  layoutTree(*vc->view(), {1267, 792}, text);
  const std::string hint = t.bundle.localizedString("ext.idle.chapter.keyRequired");
  const View* label = vc->outlet("cardContainer")->findByText(hint);
  ASSERT_NE(label, nullptr);
  const Rect f = frameInRoot(*label);
  ASSERT_EQ(f.size.width, 670);
  const render::Bitmap picture = render::renderTree(*vc->view(), text);
  int left = -1, right = -1;
  for (int x = static_cast<int>(f.minX()); x < static_cast<int>(f.maxX()); ++x)
    if (_count(picture, Rect{{static_cast<double>(x), f.minY()}, {1, f.size.height}},
               [](const Color& c) { return c.red > 0.3; }) > 0) {
      if (left < 0) left = x;
      right = x;
    }
  ASSERT_GE(left, 0);
  EXPECT_GT(left, f.minX() + 50);  // not set against the left edge
  EXPECT_NEAR((left + right + 1) / 2.0, f.midX(), 2);
}

// The host writes pictures on request: at the window's size or another,
// the drag image, and refuses a folder as its target.
TEST(HostPictures, PngCommandWritesThePanelAndRefusesAFolder) {
  SharedFolders f;
  std::vector<std::string> argv{testkit::bin_path("extension_host").string()};
  for (const auto& a : f.args()) argv.push_back(a);
  ChildProcess host(argv, f.tmp.path() / "host.err");
  ASSERT_TRUE(host.readUntil("[host] ready")) << testkit::read_text(f.tmp.path() / "host.err");

  // The PNG signature, then the header chunk with width and height.
  auto dimensions = [](const fs::path& file) {
    const std::string bytes = testkit::read_text(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return std::string("not a PNG");
    auto word = [&](size_t at) {
      return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
             (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return std::to_string(word(16)) + "x" + std::to_string(word(20));
  };
  const fs::path whole = f.tmp.path() / "panel.png";
  host.writeLine("png " + hostPathWord(whole));
  ASSERT_TRUE(host.readUntil("[host] png " + hostPathWord(whole) + " 1267x792"));
  EXPECT_EQ(dimensions(whole), "1267x792");

  const fs::path small = f.tmp.path() / "small.png";
  host.writeLine("png " + hostPathWord(small) + " 900x700");
  ASSERT_TRUE(host.readUntil("[host] png " + hostPathWord(small) + " 900x700"));
  EXPECT_EQ(dimensions(small), "900x700");

  const fs::path drag = f.tmp.path() / "drag.png";
  host.writeLine("png-drag-image " + hostPathWord(drag));
  ASSERT_TRUE(host.readUntil("[host] png " + hostPathWord(drag) + " 140x34"));
  EXPECT_EQ(dimensions(drag), "140x34");

  const fs::path folder = f.tmp.path() / "folder";
  fs::create_directory(folder);
  host.writeLine("png " + hostPathWord(folder));
  auto refused = host.readUntil("[host] ");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->back().rfind("[host] error ", 0), 0u) << refused->back();
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));

  for (const char* bad : {"png", "png a.png 0x700", "png a.png 900x", "png a.png 90000x700"}) {
    host.writeLine(bad);
    auto answer = host.readUntil("[host] ");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->back(), "[host] error usage: png PATH [WIDTHxHEIGHT]") << bad;
  }
  host.writeLine("quit");
  host.readUntil("[host] bye");
  EXPECT_EQ(host.wait(), 0);
}

// A picture's path may hold spaces (a checkout in "~/내 작업"): in double
// quotes, with an escaped quote or backslash inside, or, for the commands
// whose path ends the line, as the rest of the line. The reply gives the
// path back in the form the commands take.
TEST(HostPictures, PathCommandsTakeAPathWithSpaces) {
  SharedFolders f;
  std::vector<std::string> argv{testkit::bin_path("extension_host").string()};
  for (const auto& a : f.args()) argv.push_back(a);
  ChildProcess host(argv, f.tmp.path() / "host.err");
  ASSERT_TRUE(host.readUntil("[host] ready")) << testkit::read_text(f.tmp.path() / "host.err");
  const fs::path folder = f.tmp.path() / "내 작업";
  fs::create_directory(folder);
  // The folder as the commands take it, its quotes and backslashes (the
  // temporary folder's name may hold some) escaped; the quote left open.
  std::string quoted = hostPathWord(folder.string() + "/");
  quoted.pop_back();

  struct Case {
    std::string command;
    fs::path written;
    std::string reply;
  };
  const Case cases[] = {
      {"png " + quoted + "panel one.png\"", folder / "panel one.png",
       "[host] png " + quoted + "panel one.png\" 1267x792"},
      {"png " + quoted + "small \\\"q\\\" \\\\.png\"  900x700", folder / "small \"q\" \\.png",
       "[host] png " + quoted + "small \\\"q\\\" \\\\.png\" 900x700"},
      {"png " + quoted + "one-word.png\" 900x700", folder / "one-word.png",
       "[host] png " + quoted + "one-word.png\" 900x700"},
      {"png-drag-image " + folder.string() + "/drag image.png", folder / "drag image.png",
       "[host] png " + quoted + "drag image.png\" 140x34"},
      {"png-drag-image " + quoted + "drag two.png\"", folder / "drag two.png",
       "[host] png " + quoted + "drag two.png\" 140x34"},
  };
  for (const auto& c : cases) {
    host.writeLine(c.command);
    auto answer = host.readUntil("[host] ");
    ASSERT_TRUE(answer) << c.command;
    EXPECT_EQ(answer->back(), c.reply) << c.command;
    EXPECT_TRUE(fs::is_regular_file(c.written)) << c.command;
  }

  const std::pair<const char*, const char*> bad[] = {
      {"png \"a b.png", "png PATH [WIDTHxHEIGHT]"},    // the quotes never close
      {"png \"a b\".png", "png PATH [WIDTHxHEIGHT]"},  // nor before a space
      {"png \"a b.png\" 900x700 more", "png PATH [WIDTHxHEIGHT]"},
      {"png a b.png", "png PATH [WIDTHxHEIGHT]"},  // unquoted, the path is one word
      {"png \"\"", "png PATH [WIDTHxHEIGHT]"},
      {"png-drag-image \"a b.png\" c", "png-drag-image PATH"},
  };
  for (const auto& [command, usage] : bad) {
    host.writeLine(command);
    auto answer = host.readUntil("[host] ");
    ASSERT_TRUE(answer) << command;
    EXPECT_EQ(answer->back(), std::string("[host] error usage: ") + usage) << command;
  }
  std::vector<std::string> written;
  for (const auto& c : cases) written.push_back(c.written.filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(testkit::names_in(folder), written) << "a refused command wrote nothing";
  host.writeLine("quit");
  host.readUntil("[host] bye");
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace quillomark::extension_tests

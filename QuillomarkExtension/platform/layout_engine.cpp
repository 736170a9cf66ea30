/*
 * Lays out a view tree from its constraints by turning each view's subviews into two linear
 * problems, one for x and then one for y, solved with priorities turned into weights. A Pass first
 * files every installed constraint under the view whose problem should solve it. place() then
 * works top-down: for a view with constrained subviews it solves x at the view's width, then
 * solves y using those widths so width-dependent heights are measured at the solved width, writes
 * the frames, runs the view's layout hook and recurses. Fitting sizes use the same problems with
 * the owner's size left free and pulled toward zero at low priority. Results are cached for the
 * life of the pass.
 */
#include "platform/layout_engine.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/layout_intrinsic.hpp"
#include "platform/layout_solver.hpp"
#include "platform/scroll_view.hpp"
#include "platform/stack_view.hpp"
#include "platform/window.hpp"

namespace quillomark::platform {

namespace {

// Which axis a problem solves, and which part of a view's span an attribute names.
enum class Axis { x, y };
enum class Part { start, end, center, length };

// The priorities of the engine's own relations.
constexpr float REQUIRED = LayoutPriority::required;
constexpr float CONTAINED = 999;  // a stack holds its views; a view the size its subviews need
constexpr float GRAVITY = 240;    // a stack's last view reaches its end when nothing hugs harder
constexpr float FITTING = 50;     // a view measured for its fitting size shrinks
constexpr float STAY = 1;         // what nothing else decides stays at zero
// A natural size gives way to any required constraint (a label 56 points
// wide that hugs its text at 1000 is 56 points wide), yet holds against a
// stack's containment.
constexpr float NATURAL_CAP = 999.5f;

// Leading and left both map to the start of x, and trailing and right to its end. Everything not
// listed is on y: top, bottom, height and centerY.
bool _onAxis(LayoutAttribute a, Axis axis) {
  switch (a) {
    case LayoutAttribute::leading:
    case LayoutAttribute::trailing:
    case LayoutAttribute::left:
    case LayoutAttribute::right:
    case LayoutAttribute::width:
    case LayoutAttribute::centerX: return axis == Axis::x;
    default: return axis == Axis::y;
  }
}

// The last return is only for values outside the enum.
Part _part(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::leading:
    case LayoutAttribute::left:
    case LayoutAttribute::top: return Part::start;
    case LayoutAttribute::trailing:
    case LayoutAttribute::right:
    case LayoutAttribute::bottom: return Part::end;
    case LayoutAttribute::centerX:
    case LayoutAttribute::centerY: return Part::center;
    case LayoutAttribute::width:
    case LayoutAttribute::height: return Part::length;
  }
  return Part::start;
}

LinearRelation _relation(LayoutRelation r) {
  switch (r) {
    case LayoutRelation::lessThanOrEqual: return LinearRelation::lessOrEqual;
    case LayoutRelation::equal: return LinearRelation::equal;
    case LayoutRelation::greaterThanOrEqual: return LinearRelation::greaterOrEqual;
  }
  return LinearRelation::equal;
}

// A linear expression over a problem's variables.
struct Expr {
  // Terms are appended as given; a variable may appear in several terms.
  std::vector<LinearLayoutProblem::Term> terms;
  double constant = 0;

  // Adds `other` scaled by `factor`. pos.add(size, 0.5) is the centre line, and lhs.add(rhs, -m)
  // moves a scaled right side to the left.
  Expr& add(const Expr& other, double factor) {
    for (const auto& t : other.terms) terms.push_back({t.variable, t.coefficient * factor});
    constant += other.constant * factor;
    return *this;
  }
  static Expr value(double v) { return Expr{{}, v}; }
};

// One view's edge and length along an axis: each a variable, or known.
struct Span {
  // An index of -1 means the value is known and is taken from posValue or sizeValue instead.
  int pos = -1;
  int size = -1;
  double posValue = 0;
  double sizeValue = 0;

  static Span known(double pos, double size) { return Span{-1, -1, pos, size}; }
  Expr pos1() const { return pos >= 0 ? Expr{{{pos, 1}}, 0} : Expr::value(posValue); }
  Expr size1() const { return size >= 0 ? Expr{{{size, 1}}, 0} : Expr::value(sizeValue); }
  // A known span at 10 with size 40 gives start 10, end 50, centre 30 and length 40.
  Expr at(Part part) const {
    switch (part) {
      case Part::start: return pos1();
      case Part::end: return pos1().add(size1(), 1);
      case Part::center: return pos1().add(size1(), 0.5);
      case Part::length: return size1();
    }
    return pos1();
  }
};

// Along x: a view's left edge and width in its superview, measured from
// the superview's left; along y: its top edge and height, from the top.
using Solved = std::unordered_map<const View*, std::pair<double, double>>;

// A value of 669.9999999997 becomes 670. Infinities and NaN become 0, so a frame never holds a
// non-finite value.
double _tidy(double v) {
  // The simplex leaves traces of rounding (669.9999999997): frames are
  // kept to a millionth of a point.
  return std::isfinite(v) ? std::round(v * 1e6) / 1e6 : 0.0;
}

// A view with no superview has depth 0, and its direct subviews depth 1.
int _depth(const View& v) {
  int d = 0;
  for (const View* p = v.superview(); p; p = p->superview()) ++d;
  return d;
}

// A view's rectangle in its superview, top edge measured from the top.
Rect _topDown(const View& v, double superHeight) {
  // For an unflipped superview, whose y is measured from the bottom, the top edge is superHeight
  // minus maxY. With a height of 100, a frame at y 10 with height 20 gets a top of 70.
  const View* s = v.superview();
  Rect r = v.frame;
  if (s && !s->isFlipped()) r.origin.y = superHeight - v.frame.maxY();
  return r;
}

// Only these views need a problem solved. Subviews that keep their autoresizing frames alone leave
// the view's subviews where they are.
bool _hasConstrainedSubviews(const View& view) {
  for (const auto& s : view.subviews())
    if (!s->translatesAutoresizingMaskIntoConstraints) return true;
  return false;
}

// One layout or fitting run. Constraints are indexed once at construction, so constraints
// activated later, even by a layout hook during place(), are not solved in this pass.
class Pass {
 public:
  Pass(View& root, const TextMeasurer& measurer) : measurer_(measurer) { index(root); }

  void place(View& view);
  Size fitting(const View& view);

 private:
  // `spans` holds the owner and every subview, each with variables or known values.
  struct Problem {
    LinearLayoutProblem lp;
    std::unordered_map<const View*, Span> spans;
  };

  void index(View& root);
  Problem build(const View& owner, Axis axis, std::optional<double> ownerSize, const Solved* xs, double ownerWidth);
  void addSizeRows(Problem& p, const View& child, const Span& span, Axis axis, std::optional<double> width);
  void addStackRows(Problem& p, const StackView& stack, Axis axis, const Span& owner);
  // Along the stack: the views one after another between `start` and `end`.
  static void addStackAlong(Problem& p, const StackView& stack, const std::vector<View*>& views, const Expr& start,
                            const Expr& end);
  // Across the stack: each view placed by the stack's alignment.
  static void addStackAcross(Problem& p, const StackView& stack, const std::vector<View*>& views, const Expr& start,
                             const Expr& end);
  bool side(Problem& p, const View& owner, const View& item, LayoutAttribute attribute, Axis axis, const Solved* xs,
            double ownerWidth, Expr& out);
  void addConstraint(Problem& p, const View& owner, const LayoutConstraint& c, Axis axis, const Solved* xs,
                     double ownerWidth);
  std::optional<double> childrenFit(const View& view, Axis axis, std::optional<double> width);
  IntrinsicSize intrinsic(const View& view, std::optional<double> width);
  double fitSelf(const View& view, Axis axis, std::optional<double> width);

  // Each subview's edge and length along the problem's axis, as solved.
  static Solved solved(const Problem& p, const std::vector<double>& values, const View& owner) {
    Solved out;
    for (const auto& [v, span] : p.spans) {
      // The owner's span is the container itself, not a placed subview.
      if (v == &owner) continue;
      // Subviews with known spans, which keep their autoresizing frames, report their fixed
      // values.
      out[v] = {_tidy(span.pos >= 0 ? values[static_cast<size_t>(span.pos)] : span.posValue),
                _tidy(span.size >= 0 ? values[static_cast<size_t>(span.size)] : span.sizeValue)};
    }
    return out;
  }
  // Rewrites a r b as (a − b) r 0 with the constant moved right. pos r 20 becomes the term pos
  // with right side 20.
  static void rel(Problem& p, const Expr& a, LinearRelation r, const Expr& b, float priority) {
    Expr d = a;
    d.add(b, -1);
    p.lp.add(d.terms, r, -d.constant, weightOfPriority(priority));
  }

  const TextMeasurer& measurer_;
  // The constraints solved in each view's problem (between it and its
  // subviews, or between those), and those on one view's own length.
  std::unordered_map<const View*, std::vector<ConstraintRef>> owned_;
  std::unordered_map<const View*, std::vector<ConstraintRef>> own_;
  // A view's fitting width is cached by view alone. Its fitting height depends on width, so it is
  // keyed by view and width, as are intrinsic sizes, where no width is keyed as -1.
  std::unordered_map<const View*, std::optional<double>> fitX_;
  std::map<std::pair<const View*, double>, std::optional<double>> fitY_;
  std::map<std::pair<const View*, double>, IntrinsicSize> intrinsic_;
};

// Constraints on one view alone, or on a view and itself, go to that view's own_ and to its
// superview's problem. A constraint between a view and its direct subview belongs to the parent,
// and one between siblings to their shared parent.
void Pass::index(View& root) {
  for (View* v : root.findAll([](const View&) { return true; }))
    for (const ConstraintRef& c : v->constraints()) {
      auto a = c->firstItem.lock();
      auto b = c->secondAttribute ? c->secondItem.lock() : nullptr;
      if (!a) continue;
      View* pa = a->superview();
      if (!b || b == a) {
        own_[a.get()].push_back(c);
        if (pa) owned_[pa].push_back(c);
        continue;
      }
      View* pb = b->superview();
      const View* owner = nullptr;
      if (pb == a.get()) owner = a.get();
      else if (pa == b.get()) owner = b.get();
      else if (pa && pa == pb) owner = pa;
      else owner = _depth(*a) >= _depth(*b) ? pa : pb;  // the other view is read as laid out
      // When the chosen view has no superview, the constraint is solved nowhere.
      if (owner) owned_[owner].push_back(c);
    }
}

IntrinsicSize Pass::intrinsic(const View& view, std::optional<double> width) {
  const auto key = std::make_pair(&view, width.value_or(-1));
  auto it = intrinsic_.find(key);
  if (it != intrinsic_.end()) return it->second;
  return intrinsic_[key] = intrinsicSizeOf(view, measurer_, width);
}

// Returns nothing when no subview is constrained, so such a view is sized by its natural size
// alone.
std::optional<double> Pass::childrenFit(const View& view, Axis axis, std::optional<double> width) {
  if (!_hasConstrainedSubviews(view)) return std::nullopt;
  if (axis == Axis::x) {
    if (auto it = fitX_.find(&view); it != fitX_.end()) return it->second;
    // With the owner's size free, the FITTING pull makes this the narrowest width the subviews'
    // constraints allow.
    Problem p = build(view, Axis::x, std::nullopt, nullptr, 0);
    const auto values = p.lp.solve();
    return fitX_[&view] = _tidy(values[static_cast<size_t>(p.spans[&view].size)]);
  }
  // The width used is the given one, else the fitted width, else the current frame width.
  const double w = width ? *width : childrenFit(view, Axis::x, std::nullopt).value_or(view.frame.size.width);
  const auto key = std::make_pair(&view, w);
  if (auto it = fitY_.find(key); it != fitY_.end()) return it->second;
  // Heights depend on widths, so x is solved first at that width and its spans are handed to the y
  // problem.
  Problem px = build(view, Axis::x, w, nullptr, w);
  const Solved xs = solved(px, px.lp.solve(), view);
  Problem py = build(view, Axis::y, std::nullopt, &xs, w);
  const auto yv = py.lp.solve();
  return fitY_[key] = _tidy(yv[static_cast<size_t>(py.spans[&view].size)]);
}

// Rows that size one constrained subview. Size is at least 0 (required), at least its natural size
// (compression priority), at least what its own subviews need (999), and at most the larger of
// those (hugging priority). With neither of those sizes, it is pulled to 0 at priority 1. A view
// with natural width 56 whose subviews need 80 gets ≥56, ≥80 and ≤80.
void Pass::addSizeRows(Problem& p, const View& child, const Span& span, Axis axis, std::optional<double> width) {
  const IntrinsicSize natural = intrinsic(child, width);
  const std::optional<double> own = axis == Axis::x ? natural.width : natural.height;
  const std::optional<double> fit = childrenFit(child, axis, width);
  const float hugging = std::min(axis == Axis::x ? child.huggingHorizontal : child.huggingVertical, NATURAL_CAP);
  const float compression =
      std::min(axis == Axis::x ? child.compressionHorizontal : child.compressionVertical, NATURAL_CAP);
  const Expr size = span.size1();
  // No view is ever less than empty: a spacer or a slider without a natural
  // length would otherwise give negative room to the views beside it when
  // the container shrinks to its fitting size.
  rel(p, size, LinearRelation::greaterOrEqual, Expr::value(0), REQUIRED);
  if (own) rel(p, size, LinearRelation::greaterOrEqual, Expr::value(*own), compression);
  if (fit) rel(p, size, LinearRelation::greaterOrEqual, Expr::value(*fit), CONTAINED);
  if (own || fit)
    rel(p, size, LinearRelation::lessOrEqual, Expr::value(std::max(own.value_or(0), fit.value_or(0))), hugging);
  else
    rel(p, size, LinearRelation::equal, Expr::value(0), STAY);
  // A position nothing else fixes settles at the owner's start instead of anywhere.
  rel(p, span.pos1(), LinearRelation::equal, Expr::value(0), STAY);
}

// The rules a stack keeps for its visible arranged views.
void Pass::addStackRows(Problem& p, const StackView& stack, Axis axis, const Span& owner) {
  // Hidden views, views not in this problem, and views kept at their autoresizing frames take no
  // room in the stack.
  std::vector<View*> views;
  for (View* v : stack.arrangedSubviews())
    if (!v->hidden && p.spans.count(v) && p.spans[v].pos >= 0) views.push_back(v);
  if (views.empty()) return;
  const bool vertical = stack.orientation == StackOrientation::vertical;
  const Axis mainAxis = vertical ? Axis::y : Axis::x;
  const EdgeInsets& e = stack.edgeInsets;
  // Insets come from the edges of this axis. Start is the start inset; end is the owner's size
  // less the end inset, so left and right insets of 20 give the range 20 to width − 20.
  const double startInset = axis == Axis::x ? e.left : e.top;
  const double endInset = axis == Axis::x ? e.right : e.bottom;
  const Expr start = Expr::value(startInset);
  Expr end = owner.size1();
  end.constant -= endInset;

  if (axis == mainAxis) addStackAlong(p, stack, views, start, end);
  else addStackAcross(p, stack, views, start, end);
}

void Pass::addStackAlong(Problem& p, const StackView& stack, const std::vector<View*>& views, const Expr& start,
                         const Expr& end) {
  const StackDistribution d = stack.distribution;
  // Both spaced distributions share one gap variable that is at least the spacing.
  const bool spaced = d == StackDistribution::equalSpacing || d == StackDistribution::equalCentering;
  int gap = -1;
  if (spaced) {
    gap = p.lp.addVariable();
    rel(p, Expr{{{gap, 1}}, 0}, LinearRelation::greaterOrEqual, Expr::value(stack.spacing), REQUIRED);
  }
  // Views are chained: the first starts at `start`, and each later one starts where the one before
  // ends plus its spacing. With spacing 8 and widths 50 and 60, the views start at 0 and 58, and
  // the last ends at 118.
  rel(p, p.spans[views.front()].pos1(), LinearRelation::equal, start, REQUIRED);
  for (size_t i = 0; i + 1 < views.size(); ++i) {
    Expr after = p.spans[views[i]].at(Part::end);
    if (spaced) after.terms.push_back({gap, 1});
    else after.constant += stack.spacingAfter(*views[i]);
    rel(p, p.spans[views[i + 1]].pos1(), LinearRelation::equal, after, REQUIRED);
  }
  const Expr last = p.spans[views.back()].at(Part::end);
  // With gravityAreas, the last view may stop short of the end (999) and only leans toward it at
  // 240, so views that hug harder leave space. Other distributions tie the last end to the
  // container's end at 999.
  if (d == StackDistribution::gravityAreas) {
    rel(p, last, LinearRelation::lessOrEqual, end, CONTAINED);
    rel(p, last, LinearRelation::equal, end, GRAVITY);
  } else {
    rel(p, last, LinearRelation::equal, end, CONTAINED);
  }
  // fillEqually makes each view's length follow the first view's at 999, so required sizes still
  // win.
  if (d == StackDistribution::fillEqually)
    for (size_t i = 1; i < views.size(); ++i)
      rel(p, p.spans[views[i]].size1(), LinearRelation::equal, p.spans[views[0]].size1(), CONTAINED);
}

void Pass::addStackAcross(Problem& p, const StackView& stack, const std::vector<View*>& views, const Expr& start,
                          const Expr& end) {
  // firstBaseline is placed like start.
  enum class Align { start, end, center, fill };
  Align align = Align::start;
  switch (stack.alignment) {
    case StackAlignment::leading:
    case StackAlignment::top:
    case StackAlignment::firstBaseline: align = Align::start; break;
    case StackAlignment::trailing:
    case StackAlignment::bottom: align = Align::end; break;
    case StackAlignment::centerX:
    case StackAlignment::centerY: align = Align::center; break;
    case StackAlignment::width:
    case StackAlignment::height: align = Align::fill; break;
  }
  // The midpoint of start and end. With start 10 and end width − 10, it is width ÷ 2.
  Expr middle = start;
  middle.add(end, 1);
  middle.constant *= 0.5;
  for (auto& t : middle.terms) t.coefficient *= 0.5;
  for (View* v : views) {
    const Span& s = p.spans[v];
    // The aligned edge or centre is required, while staying inside is held at 999. Fill holds both
    // edges at 999, so a required length can beat it.
    switch (align) {
      case Align::start:
        rel(p, s.pos1(), LinearRelation::equal, start, REQUIRED);
        rel(p, s.at(Part::end), LinearRelation::lessOrEqual, end, CONTAINED);
        break;
      case Align::end:
        rel(p, s.at(Part::end), LinearRelation::equal, end, REQUIRED);
        rel(p, s.pos1(), LinearRelation::greaterOrEqual, start, CONTAINED);
        break;
      case Align::center:
        rel(p, s.at(Part::center), LinearRelation::equal, middle, REQUIRED);
        rel(p, s.pos1(), LinearRelation::greaterOrEqual, start, CONTAINED);
        rel(p, s.at(Part::end), LinearRelation::lessOrEqual, end, CONTAINED);
        break;
      case Align::fill:
        rel(p, s.pos1(), LinearRelation::equal, start, CONTAINED);
        rel(p, s.at(Part::end), LinearRelation::equal, end, CONTAINED);
        break;
    }
  }
}

// Gives the expression for one attribute of `item`, or false when it cannot be read. An attribute
// across the axis is dropped in the x problem. In the y problem it comes from the owner's width,
// from the solved x spans, or else from the item's current frame relative to the owner.
bool Pass::side(Problem& p, const View& owner, const View& item, LayoutAttribute attribute, Axis axis,
                const Solved* xs, double ownerWidth, Expr& out) {
  if (!_onAxis(attribute, axis)) {
    // An edge or length across the axis: known only once x is solved.
    if (axis == Axis::x) return false;
    Span known;
    if (&item == &owner) known = Span::known(0, ownerWidth);
    else if (xs && xs->count(&item)) known = Span::known(xs->at(&item).first, xs->at(&item).second);
    else {
      const Rect r = frameInRoot(item), o = frameInRoot(owner);
      known = Span::known(r.minX() - o.minX(), r.size.width);
    }
    out = known.at(_part(attribute));
    return true;
  }
  // A view in this problem uses its variables. Any other view is read from its current frame
  // relative to the owner, as already laid out.
  if (auto it = p.spans.find(&item); it != p.spans.end()) {
    out = it->second.at(_part(attribute));
    return true;
  }
  const Rect r = frameInRoot(item), o = frameInRoot(owner);
  out = axis == Axis::x ? Span::known(r.minX() - o.minX(), r.size.width).at(_part(attribute))
                        : Span::known(r.minY() - o.minY(), r.size.height).at(_part(attribute));
  return true;
}

// Writes first − multiplier × second r constant. "top = other.bottom + 20" becomes top − bottom =
// 20. The constraint is skipped when a view is gone or a side cannot be read.
void Pass::addConstraint(Problem& p, const View& owner, const LayoutConstraint& c, Axis axis, const Solved* xs,
                         double ownerWidth) {
  // A constraint belongs to the axis of its first attribute.
  if (!_onAxis(c.firstAttribute, axis)) return;
  auto first = c.firstItem.lock();
  if (!first) return;
  Expr lhs;
  if (!side(p, owner, *first, c.firstAttribute, axis, xs, ownerWidth, lhs)) return;
  if (c.secondAttribute) {
    auto second = c.secondItem.lock();
    if (!second) return;
    Expr other;
    if (!side(p, owner, *second, *c.secondAttribute, axis, xs, ownerWidth, other)) return;
    lhs.add(other, -c.multiplier);
  }
  rel(p, lhs, _relation(c.relation), Expr::value(c.constant), c.priority);
}

// Builds one axis problem for the owner's subviews. Every span is made before any constraint
// refers to one, hence the two loops. The owner starts at 0 with a known size, or a free size when
// fitting.
Pass::Problem Pass::build(const View& owner, Axis axis, std::optional<double> ownerSize, const Solved* xs,
                          double ownerWidth) {
  Problem p;
  Span self;
  if (ownerSize) self = Span::known(0, *ownerSize);
  else self.size = p.lp.addVariable();
  p.spans[&owner] = self;

  // This height is used to turn unflipped autoresizing frames into top-down ones.
  const double superHeight = axis == Axis::y && ownerSize ? *ownerSize : owner.frame.size.height;
  for (const auto& child : owner.subviews()) {
    if (child->translatesAutoresizingMaskIntoConstraints) {
      const Rect r = _topDown(*child, superHeight);
      p.spans[child.get()] = axis == Axis::x ? Span::known(r.minX(), r.size.width) : Span::known(r.minY(), r.size.height);
      continue;
    }
    Span s;
    s.pos = p.lp.addVariable();
    s.size = p.lp.addVariable();
    p.spans[child.get()] = s;
  }
  for (const auto& child : owner.subviews()) {
    const Span& s = p.spans[child.get()];
    if (s.pos < 0) continue;
    std::optional<double> width;
    // In the y problem, each child's size rows are measured at its solved width, so wrapped text
    // gets its height for that width.
    if (axis == Axis::y && xs && xs->count(child.get())) width = xs->at(child.get()).second;
    addSizeRows(p, *child, s, axis, width);
  }
  if (auto* stack = dynamic_cast<const StackView*>(&owner)) addStackRows(p, *stack, axis, self);
  if (auto it = owned_.find(&owner); it != owned_.end())
    for (const ConstraintRef& c : it->second) addConstraint(p, owner, *c, axis, xs, ownerWidth);
  // A free owner size is pulled to 0 at priority 50, so the solution is the smallest size the
  // constraints above that priority allow.
  if (!ownerSize) rel(p, self.size1(), LinearRelation::equal, Expr::value(0), FITTING);
  return p;
}

// Solves x at the view's width, then y at its height using the x spans. Only constrained children
// get new frames; autoresizing ones keep theirs. The needsLayout flag is cleared before the hook
// runs, and then each child is placed in turn.
void Pass::place(View& view) {
  const Size size = view.frame.size;
  if (_hasConstrainedSubviews(view)) {
    Problem px = build(view, Axis::x, size.width, nullptr, size.width);
    Solved xs = solved(px, px.lp.solve(), view);
    Problem py = build(view, Axis::y, size.height, &xs, size.width);
    const auto yv = py.lp.solve();
    for (const auto& child : view.subviews()) {
      const Span& s = py.spans[child.get()];
      if (s.pos < 0) continue;
      const double top = _tidy(yv[static_cast<size_t>(s.pos)]);
      const double height = _tidy(yv[static_cast<size_t>(s.size)]);
      // Every constrained child has an entry, since solved() keeps all spans but the owner's.
      const auto [x, width] = xs[child.get()];
      // Unflipped views get their origin back from the bottom. With height 100, a child with top
      // 10 and height 20 gets y 70.
      child->frame = Rect{{x, view.isFlipped() ? top : _tidy(size.height - top - height)}, {width, height}};
    }
  }
  view.needsLayout = false;
  view.layout();
  const auto children = view.subviews();  // the hook may have changed them
  for (const auto& child : children) place(*child);
}

// The view on its own: its natural size, what its subviews need and its
// constraints on its own width or height, shrunk as far as they allow.
double Pass::fitSelf(const View& view, Axis axis, std::optional<double> width) {
  // The view on its own, with its own constraints. Those name only this view, so side() reads
  // across-axis values from 0 and `width`.
  Problem p;
  Span self;
  self.pos = p.lp.addVariable();
  self.size = p.lp.addVariable();
  p.spans[&view] = self;
  addSizeRows(p, view, self, axis, width);
  if (auto it = own_.find(&view); it != own_.end())
    for (const ConstraintRef& c : it->second) addConstraint(p, view, *c, axis, nullptr, width.value_or(0));
  rel(p, self.size1(), LinearRelation::equal, Expr::value(0), FITTING);
  return _tidy(p.lp.solve()[static_cast<size_t>(self.size)]);
}

// Width first, then height at that width, so wrapping text gets its height at its fitted width.
Size Pass::fitting(const View& view) {
  const double w = fitSelf(view, Axis::x, std::nullopt);
  return Size{w, fitSelf(view, Axis::y, w)};
}

}  // namespace

// Only the root's size is set; its origin stays as it was.
void layoutTree(View& root, Size size, const TextMeasurer& measurer) {
  root.frame.size = size;
  Pass(root, measurer).place(root);
}

// Nothing happens for a window without a content view.
void layoutWindow(Window& window, const TextMeasurer& measurer) {
  if (const auto& content = window.contentView()) layoutTree(*content, window.contentLayoutRect().size, measurer);
}

// A fresh Pass, so caches from earlier layouts are not reused.
Size fittingSize(View& view, const TextMeasurer& measurer) { return Pass(view, measurer).fitting(view); }

// Adds each level's top-down origin, so y is measured from the root's top. A clip view subtracts
// its scroll offset: a view at top 40 inside a clip view at the root's top, scrolled to 30, ends
// at y 10.
Rect frameInRoot(const View& view) {
  Rect r{{0, 0}, view.frame.size};
  const View* v = &view;
  for (const View* s = v->superview(); s; v = s, s = s->superview()) {
    const Rect local = _topDown(*v, s->frame.size.height);
    r.origin.x += local.minX();
    r.origin.y += local.minY();
    // A clip view shows its document from the scroll position on.
    if (const auto* clip = dynamic_cast<const ClipView*>(s)) {
      r.origin.x -= clip->boundsOrigin.x;
      r.origin.y -= clip->boundsOrigin.y;
    }
  }
  return r;
}

// Intersects the frame with each clipping ancestor, which is any clip view or any layer that masks
// to bounds. A view 200 high in a clip view 100 high keeps 100. With no overlap, the result is a
// zero-size rectangle at the clamped corner, returned at once.
Rect visibleRectInRoot(const View& view) {
  Rect r = frameInRoot(view);
  for (const View* s = view.superview(); s; s = s->superview()) {
    if (!s->layer.masksToBounds && !dynamic_cast<const ClipView*>(s)) continue;
    const Rect c = frameInRoot(*s);
    const double x0 = std::max(r.minX(), c.minX()), y0 = std::max(r.minY(), c.minY());
    const double x1 = std::min(r.maxX(), c.maxX()), y1 = std::min(r.maxY(), c.maxY());
    if (x1 <= x0 || y1 <= y0) return Rect{{x0, y0}, {0, 0}};
    r = Rect{{x0, y0}, {x1 - x0, y1 - y0}};
  }
  return r;
}

}  // namespace quillomark::platform

#pragma once
// The small linear program behind one container's layout along one axis:
// variables (edges and lengths of the container's subviews), linear
// relations between them, each with a weight per point it is missed by.
// The solution misses the relations as little as their weights allow, so a
// required relation (a huge weight) holds whenever it can, a relation of
// priority 750 gives way to it and one of 250 to both, as the platform's
// layout priorities do. Problems here have a few dozen variables; a dense
// simplex tableau solves them at once.
#include <vector>

namespace quillomark::platform {

enum class LinearRelation { lessOrEqual, equal, greaterOrEqual };

// The weight of one point of error in a relation of that layout priority:
// a factor of 100 between priorities 250 apart, required far above all.
double weightOfPriority(float priority);

class LinearLayoutProblem {
 public:
  struct Term {
    int variable;
    double coefficient;
  };

  // A new variable, free in sign.
  int addVariable();
  int variableCount() const { return variables_; }
  // sum(coefficient * variable) RELATION rhs, each point of error costing
  // `weight`. A relation without terms is dropped.
  void add(std::vector<Term> terms, LinearRelation relation, double rhs, double weight);
  // The values of the variables, in the order they were added.
  std::vector<double> solve() const;

 private:
  struct Row {
    std::vector<Term> terms;
    LinearRelation relation;
    double rhs;
    double weight;
  };
  int variables_ = 0;
  std::vector<Row> rows_;
};

}  // namespace quillomark::platform

/*
 * Finds the project's own sequence and its spine, taking the first project's direct sequence child
 * before any earlier compound sequence, then the first sequence anywhere when there is no project.
 */
#include "core/project_timeline.hpp"

#include "core/xml.hpp"

namespace quillomark::core {

xmlNode* project_sequence(const xmlNode* root) {
  if (!root) return nullptr;
  const xmlNode* project = is_element(root, "project") ? root : first_descendant(root, "project");
  if (project)
    if (xmlNode* sequence = first_child_element(project, "sequence")) return sequence;
  if (is_element(root, "sequence")) return const_cast<xmlNode*>(root);
  return first_descendant(root, "sequence");
}

xmlNode* project_spine(const xmlNode* root) {
  const xmlNode* sequence = project_sequence(root);
  return sequence ? first_child_element(sequence, "spine") : nullptr;
}

}  // namespace quillomark::core

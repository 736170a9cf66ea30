#include "fcpxml_injector/modes/finishing.hpp"

#include <filesystem>
#include <string>

#include "core/xml.hpp"
#include "fcpxml_injector/modes/project_renaming.hpp"
#include "fcpxml_injector/timeline/child_order.hpp"

namespace quillomark::fcpxml_injector {

int finish_run(const RunContext& run, const std::string& new_name) {
  xmlNode* root = run.root();
  run.say("[rename] project → " + new_name);
  strip_library_location(root);
  strip_smart_collections(root, run.st.log);

  const int reordered = detail::normalize_dtd_child_order(root);
  if (reordered != 0) run.say("[dtd.order] asset-clip 자식 순서 정규화 " + std::to_string(reordered) + "개");

  const std::filesystem::path& output = run.args.output_xml;
  if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path());
  core::save_fcpxml(run.doc.get(), output);
  run.say("[ok] " + output.string());
  return 0;
}

}  // namespace quillomark::fcpxml_injector

/*
 * Carries out a manifest by turning it into an ordinary edit. The manifest is read and parsed
 * first, so a bad one fails before the edit starts. The edit then calls back with its view of the
 * image, and the callback builds a report, has planApply work out the steps and appends them as
 * release and add operations in the plan's order. Text returned from the callback is the reason
 * for refusing; none means the plan stands.
 */
#include "cli/manifest_apply.h"

#include <variant>

#include "cli/dispatch.h"
#include "cli/editing.h"
#include "cli/image_report.h"
#include "cli/image_view.h"
#include "cli/manifest_plan.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/small_file.h"

namespace torva::cli {
namespace {

using platform::formatText;

// A manifest is a few kilobytes; a component file at most as large as an image can be.
constexpr uint64_t MAX_MANIFEST_SIZE = uint64_t{16} << 20;
constexpr uint64_t MAX_COMPONENT_FILE = uint64_t{256} << 20;

// "set/list.json" gives "set" and "list.json" gives "", the current folder. "/list.json" has to
// give "/", because an empty string would point to the current folder.
std::string folderOf(const std::string& manifest) {
  const size_t slash = manifest.find_last_of("/\\");
  if (slash == std::string::npos) return "";
  return slash == 0 ? std::string("/") : manifest.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
  // The root folder already ends in a slash, so "/" and "a.bin" give "/a.bin" without a second
  // one.
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

int runApply(const CliOptions& options, CliOutput& output, engine::ImageStore* store) {
  const platform::SmallFile manifest = platform::readSmallFile(options.manifest, MAX_MANIFEST_SIZE);
  if (!manifest.content) {
    output.error(manifest.problem.empty() ? options.manifest + ": no such file" : manifest.problem);
    return STATUS_FAILED;
  }
  std::variant<std::vector<ManifestRecord>, std::string> records = readManifest(*manifest.content);
  if (auto* error = std::get_if<std::string>(&records)) {
    output.error(options.manifest + ": " + *error + "; nothing was written");
    return STATUS_FAILED;
  }
  const std::vector<ManifestRecord> manifestRecords =
      std::get<std::vector<ManifestRecord>>(std::move(records));
  const std::string folder = folderOf(options.manifest);
  // Holds `folder` by reference, so it is usable only while runApply is running. A missing file is
  // reported through `problem`; planApply decides whether that ends the plan, and for a bitmap it
  // doesn't.
  const FolderReader read = [&folder](const std::string& name, std::string& problem) {
    const std::string path = joined(folder, name);
    platform::SmallFile file = platform::readSmallFile(path, MAX_COMPONENT_FILE);
    if (!file.content) {
      problem = file.problem.empty() ? path + " is missing" : file.problem;
      return std::optional<std::vector<uint8_t>>();
    }
    return std::optional<std::vector<uint8_t>>(
        std::vector<uint8_t>(file.content->begin(), file.content->end()));
  };
  // The plan is made from the image as the edit reads it, under its lock, and runs as the edit it
  // amounts to: all or nothing, with the report of any edit.
  const EditPlanner planner = [&](const ImageView& view,
                                  CliOptions& edit) -> std::optional<std::string> {
    const ImageReport report = buildReport(view);
    std::variant<ApplyPlan, std::string> planned = planApply(manifestRecords, report, folder, read);
    if (auto* error = std::get_if<std::string>(&planned)) return options.manifest + ": " + *error;
    const ApplyPlan& plan = std::get<ApplyPlan>(planned);
    std::string steps;
    const std::vector<ComponentEntry>& components = report.components;
    for (const ApplyStep& step : plan.steps) {
      Operation operation;
      if (step.kind == StepKind::Release) {
        // The plan releases the highest index first, so "#2" still means the same component after
        // "#5" has gone. The std::get below relies on this form of selector parsing without an
        // error.
        const std::string selector = formatText("#%zu", *step.component);
        operation.text = "--apply: release " + selector;
        SelectorResult parsed = parseSelector(selector);
        operation.request = ReleaseRequest{std::get<Selector>(std::move(parsed))};
        steps +=
            "release " + componentLabel(components[*step.component]) + " (" + step.reason + ")\n";
      } else {
        AddRequest add = step.add;
        // The stored name travels apart from the add in the plan and is joined to it here.
        add.storedName = step.storedName;
        operation.text = "--apply: add " + add.text;
        steps += "add " + add.text + " (" + step.reason;
        if (step.component) {
          steps += ", in place of " + componentLabel(components[*step.component]);
        }
        steps += ")\n";
        operation.request = std::move(add);
      }
      edit.operations.push_back(std::move(operation));
    }
    // Printed while the plan is being made, before its operations run, for example "2 components
    // kept, 1 step".
    if (!options.quiet && !options.json) {
      output.result(formatText("%s: %zu component%s kept, %zu step%s\n", options.manifest.c_str(),
                               plan.kept, plan.kept == 1 ? "" : "s", plan.steps.size(),
                               plan.steps.size() == 1 ? "" : "s") +
                    steps);
    }
    return std::nullopt;
  };
  // The copy keeps the other settings of the command line; clearing its operations leaves the
  // plan's as the only ones.
  CliOptions edit = options;
  edit.command = Command::Edit;
  edit.operations.clear();
  return runPlannedEdit(edit, output, planner, store);
}

}  // namespace torva::cli

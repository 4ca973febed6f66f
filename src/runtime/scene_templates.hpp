#pragma once
// Templates of scene objects: an object written once, in a file of its own
// under the scene folder's "templates", and used wherever an object may
// stand, with the values of its parameters:
//
//   templates/skin_screen.json  {"parameters": {"slot": "…", "skin": "…"},
//                                "node": {"name": "s${slot}", …}}
//   main.json                   …"children": [{"use": "skin_screen", "with": {"slot": 11, "skin": 1}}, …]
//
// In the template's node, a text that is exactly "${p}" becomes p's value,
// whatever its kind; "${p}" inside a longer text takes p's text or whole
// number; a list item "...${p}" is replaced by the items of the list p (none
// or more). Nothing else of the node changes. The uses are replaced before
// the scene is built, so the loader checks the objects they make as it checks
// any other (names, siblings, fields), and every fault is one SceneError that
// names the scene file, the use and, where the fault is in a template, its file.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace runtime {

struct ExpandedScene {
    nlohmann::json document;
    // The path of each object a use made, and the template file it came from.
    std::vector<std::pair<std::string, std::string>> made_from;
};

// The JSON of a scene or template file, refused when its brackets nest far
// deeper than any scene does (before anything walks them).
nlohmann::json parse_scene_json(const std::string& text, const std::string& file);

// Replaces every use in `document`, the JSON of the scene file `file`; the
// templates are read from the folder "templates" beside that file.
ExpandedScene expand_templates(nlohmann::json document, const std::string& file);

// A scene file read and parsed, every use replaced: what the loader builds.
nlohmann::json read_scene_document(const std::string& path);

}  // namespace runtime

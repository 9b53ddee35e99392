/*
 * Turns named setting values into one JSON object, keeping the list's order.
 */
#include "output/settings_json.h"

#include <string>
#include <type_traits>
#include <variant>

nlohmann::ordered_json settings_json(const std::vector<std::pair<QString, OcrSettings::Value>>& fields) {
  // Made an object at once, so an empty list gives {} and not null.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [name, value] : fields) {
    std::visit(
        [&object, &key = name](const auto& v) {
          // Text goes in as UTF-8; a repeated name overwrites the earlier value.
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, QString>) object[key.toStdString()] = v.toStdString();
          else object[key.toStdString()] = v;
        },
        value);
  }
  return object;
}

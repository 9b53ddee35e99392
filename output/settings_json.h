// The settings of a job as a JSON object, in the order of their fields: the combined JSON file's
// "settings" and the job record's are the same object.
#pragma once

#include "common/records.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

nlohmann::ordered_json settings_json(const std::vector<std::pair<QString, OcrSettings::Value>>& fields);

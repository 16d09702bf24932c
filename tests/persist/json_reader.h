// A strict reader for the snapshot documents: standard JSON, in ASCII, with nothing after the top value.
#pragma once

#include <map>
#include <optional>
#include <string>

// Flattens a document into one entry per value: keys of nested objects joined by dots, and under "keys" the top
// level's keys in order. Numbers keep their text, strings become "str:" and their code points, lists become
// "[item,item]" and objects inside lists "{key:value;key:value}". Empty when the text is not valid JSON.
std::optional<std::map<std::string, std::string>> flatten_json(const std::string& text);

#pragma once

#include "core/Strings.h"

#include <vector>

// A list's items as a plain vector, to compare with a test's expectation.
inline std::vector<String> ItemsOf(const TStrings& strings)
{
    std::vector<String> items;
    for (int i = 0; i < strings.Count(); ++i)
        items.emplace_back(strings.Strings(i));
    return items;
}

// Adds items to the end of the list, one Add each.
inline void AddItems(TStrings& strings, const std::vector<String>& items)
{
    for (const String& item : items)
        strings.Add(item);
}

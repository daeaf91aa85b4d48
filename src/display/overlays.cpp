/*
 * Keeps overlay records in one list per kind and ties them to their handle's object through a
 * pointer to its visible flag. A handle comes from AddHandle first; Append then looks up the flag
 * and stores its address in the record, so Show and ShowAll change only objects and never search
 * the records. Modify swaps a record's content but keeps that tie, and removal drops records
 * together with their object. Legacy texts stand apart, found by position instead of handle.
 */
#include "display/overlays.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vx::display {

// The length is capped at 127, so a 200-byte text puts its zero in field[127]. The text must not
// be null, and bytes after the zero keep their old content.
void CopyOverlayText(char (&field)[kOverlayTextBytes], const char* text)
{
    const size_t length = strnlen(text, kOverlayTextBytes - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

TextStyle TextStyleOf(const char* fontName, int size, int bold, const char* text, int x, int y, uint32_t colour)
{
    TextStyle style;
    CopyOverlayText(style.fontName, fontName);
    CopyOverlayText(style.text, text);
    style.size = size;
    style.bold = bold;
    style.x = x;
    style.y = y;
    style.colour = colour;
    return style;
}

OverlayObject* OverlayLists::AddHandle()
{
    // Starting at -1 makes the first handle 0. Gaps are not refilled: with 0 and 5 in use the next
    // is 6, but once 5 is removed it is 1.
    int largest = -1;
    for (const auto& object : m_objects)
        largest = std::max(largest, object->handle);
    // Tested before the addition, since largest + 1 would overflow a signed int.
    if (largest == std::numeric_limits<int>::max())
        return nullptr;
    auto object = std::make_unique<OverlayObject>();
    object->handle = largest + 1;
    m_objects.push_back(std::move(object));
    // The object lives on the heap, so this pointer survives growth of the vector and ends with
    // Remove or RemoveAll.
    return m_objects.back().get();
}

bool OverlayLists::HasHandle(int handle) const
{
    return VisibleFlagOf(handle) != nullptr;
}

const int* OverlayLists::VisibleFlagOf(int handle) const
{
    for (const auto& object : m_objects)
        if (object->handle == handle)
            return &object->visible;
    return nullptr;
}

void OverlayLists::Append(int handle, const TextStyle& style)
{
    // The flag pointer is null when the handle has no object.
    m_texts.push_back({handle, style, VisibleFlagOf(handle)});
}

void OverlayLists::Append(int handle, OverlayLine line)
{
    line.handle = handle;
    line.visible = VisibleFlagOf(handle);
    m_lines.push_back(line);
}

void OverlayLists::Append(int handle, OverlayQuadrangle quadrangle)
{
    quadrangle.handle = handle;
    quadrangle.visible = VisibleFlagOf(handle);
    m_quadrangles.push_back(quadrangle);
}

void OverlayLists::Append(int handle, OverlayShape shape)
{
    shape.handle = handle;
    shape.visible = VisibleFlagOf(handle);
    m_shapes.push_back(shape);
}

template <typename Record> bool OverlayLists::ModifyIn(std::vector<Record>& list, int handle, Record record)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const Record& r) { return r.handle == handle; });
    if (found == list.end())
        return false;
    // The incoming record's own flag pointer may be null, so the stored one is carried over before
    // the overwrite; otherwise Show would no longer reach the record.
    record.handle = found->handle;
    record.visible = found->visible;
    *found = record;
    return true;
}

bool OverlayLists::Modify(int handle, const TextStyle& style)
{
    return ModifyIn(m_texts, handle, OverlayText{handle, style, nullptr});
}

bool OverlayLists::Modify(int handle, OverlayLine line)
{
    return ModifyIn(m_lines, handle, line);
}

bool OverlayLists::Modify(int handle, OverlayQuadrangle quadrangle)
{
    return ModifyIn(m_quadrangles, handle, quadrangle);
}

bool OverlayLists::Modify(int handle, OverlayShape shape)
{
    return ModifyIn(m_shapes, handle, shape);
}

bool OverlayLists::Show(int handle, int show)
{
    bool found = false;
    for (auto& object : m_objects) {
        if (object->handle == handle) {
            object->visible = show;
            found = true;
        }
    }
    return found;
}

void OverlayLists::ShowAll(int show)
{
    for (auto& object : m_objects)
        object->visible = show;
}

bool OverlayLists::Remove(int handle)
{
    if (!HasHandle(handle))
        return false;
    const auto ofHandle = [handle](const auto& record) { return record.handle == handle; };
    std::erase_if(m_texts, ofHandle);
    std::erase_if(m_lines, ofHandle);
    std::erase_if(m_quadrangles, ofHandle);
    std::erase_if(m_shapes, ofHandle);
    // Freed after the records, which point into this object.
    std::erase_if(m_objects, [handle](const auto& object) { return object->handle == handle; });
    return true;
}

void OverlayLists::RemoveAll()
{
    m_texts.clear();
    m_lines.clear();
    m_quadrangles.clear();
    m_shapes.clear();
    m_objects.clear();
}

void OverlayLists::SetLegacyText(const TextStyle& style)
{
    // Both coordinates must match exactly: texts at (10, 20) and (10, 21) are two entries.
    const auto samePlace = [&](const TextStyle& text) { return text.x == style.x && text.y == style.y; };
    const auto found = std::find_if(m_legacyTexts.begin(), m_legacyTexts.end(), samePlace);
    if (found != m_legacyTexts.end())
        *found = style;
    else
        m_legacyTexts.push_back(style);
}

void OverlayLists::ClearLegacyTexts()
{
    m_legacyTexts.clear();
}

} // namespace vx::display

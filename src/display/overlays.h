#pragma once
// The overlays of one device's live view: handles with a visible flag, and the texts, lines, quadrangles
// and shapes drawn under them, plus the older legacy texts that have no handle and are always drawn.
// Plain data with no lock of its own: the live view that owns it changes and draws it under its lock.

#include <cstdint>
#include <memory>
#include <vector>

namespace vx::display {

// Bytes of a font name or text field, its zero included: longer texts are cut at 127 bytes.
inline constexpr int kOverlayTextBytes = 128;

// Shape kinds of OverlayShape.
namespace ShapeKind {
enum : int
{
    Rectangle = 0,
    Ellipse = 1,
    Cross = 2,
    Arrow = 3,
};
} // namespace ShapeKind

struct OverlayObject
{
    int handle = 0;
    int visible = 1;
};

// Font and text of a text overlay; colours are 0x00BBGGRR.
struct TextStyle
{
    char fontName[kOverlayTextBytes] = {};
    int size = 0; // points
    int bold = 0; // non-zero: weight 700
    char text[kOverlayTextBytes] = {};
    int x = 0;
    int y = 0;
    uint32_t colour = 0;
};

struct OverlayText
{
    int handle = 0;
    TextStyle style;
    const int* visible = nullptr; // the flag of the OverlayObject of the same handle
};

struct OverlayLine
{
    int handle = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int width = 1;
    uint32_t colour = 0;
    const int* visible = nullptr;
};

struct OverlayQuadrangle
{
    int handle = 0;
    int x[4] = {};
    int y[4] = {};
    int width = 1;
    uint32_t colour = 0;
    const int* visible = nullptr;
};

struct OverlayShape
{
    int handle = 0;
    int kind = ShapeKind::Rectangle;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int width = 1;
    uint32_t colour = 0;
    int headWidth = 0; // arrows: the head's width at its base, pixels
    int headAngle = 0; // arrows: hundredths of a radian
    const int* visible = nullptr;
};

// Copies a caller's text into a field, cut at 127 bytes and always terminated.
void CopyOverlayText(char (&field)[kOverlayTextBytes], const char* text);

// A text overlay from a caller's arguments (texts cut as above).
TextStyle TextStyleOf(const char* fontName, int size, int bold, const char* text, int x, int y, uint32_t colour);

class OverlayLists
{
public:
    // A new handle: one more than the largest in use (0 for the first), visible; null when the largest is
    // the largest number there is.
    OverlayObject* AddHandle();
    bool HasHandle(int handle) const;

    // Records under an existing handle; the handle and visible fields of the record are set here.
    void Append(int handle, const TextStyle& style);
    void Append(int handle, OverlayLine line);
    void Append(int handle, OverlayQuadrangle quadrangle);
    void Append(int handle, OverlayShape shape);

    // Overwrites the first record of that kind with the handle, keeping its handle and visible flag; false
    // when the kind has none under it (the handle may belong to another kind).
    bool Modify(int handle, const TextStyle& style);
    bool Modify(int handle, OverlayLine line);
    bool Modify(int handle, OverlayQuadrangle quadrangle);
    bool Modify(int handle, OverlayShape shape);

    // Sets the visible flag of the handle; false when there is no such handle.
    bool Show(int handle, int show);
    void ShowAll(int show);
    // Removes every record of the handle and the handle itself; false when there is no such handle.
    bool Remove(int handle);
    // Removes every handle and its records; the legacy texts stay.
    void RemoveAll();

    // A legacy text replaces the one at the same position, else it is added.
    void SetLegacyText(const TextStyle& style);
    void ClearLegacyTexts();

    const std::vector<TextStyle>& LegacyTexts() const { return m_legacyTexts; }
    const std::vector<OverlayText>& Texts() const { return m_texts; }
    const std::vector<OverlayLine>& Lines() const { return m_lines; }
    const std::vector<OverlayQuadrangle>& Quadrangles() const { return m_quadrangles; }
    const std::vector<OverlayShape>& Shapes() const { return m_shapes; }

private:
    const int* VisibleFlagOf(int handle) const;
    template <typename Record> static bool ModifyIn(std::vector<Record>& list, int handle, Record record);

    // Objects are held by pointer: the records point at their visible flags.
    std::vector<std::unique_ptr<OverlayObject>> m_objects;
    std::vector<TextStyle> m_legacyTexts;
    std::vector<OverlayText> m_texts;
    std::vector<OverlayLine> m_lines;
    std::vector<OverlayQuadrangle> m_quadrangles;
    std::vector<OverlayShape> m_shapes;
};

} // namespace vx::display

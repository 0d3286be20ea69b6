#pragma once
// Argument lists and arrays: the values scene elements are made from.
#include "Common.h"

#include <string>
#include <variant>
#include <vector>

namespace lf {

using Vector3List = std::vector<Vec3>;
using Vector2List = std::vector<Vec2>;
using IntList = std::vector<int32_t>;

// One value of an argument list, in the order of its kinds' names below.
using ArgValue = std::variant<std::string, int32_t, double, Vec3, Vector3List, Vector2List, IntList>;

const char* KindName(const ArgValue& value);

struct ArgList {
    std::vector<ArgValue> values;
};

// The arrays that argument lists take copies of.
struct Vector3Array {
    Vector3List items;
};
struct Vector2Array {
    Vector2List items;
};
struct IntArray {
    IntList items;
};

// The largest magnitude a number given to a scene element may have. Anything larger is
// refused where it enters (argument lists read here, transforms at their block's begin):
// the tracer squares and multiplies what it is given, and numbers kept within this bound
// stay far from overflowing.
constexpr double kMaxMagnitude = 1e12;

// Reads an element's argument list: a parameter name (a string), then its value or values.
// Every mistake raises a Failure whose message names the element and the argument.
class ArgReader {
public:
    // what names the element in messages, for instance: light type "point".
    ArgReader(const ArgList* list, std::string what);

    // The next parameter name; false at the end of the list. A name given twice is refused.
    bool NextName(std::string* name);
    // Refuses the current name as unknown for this element.
    [[noreturn]] void Unknown() const;
    // Refuses when a required parameter never came.
    void Require(bool given, const char* name) const;

    // The current name's value, in the form asked for. A number may be an integer or a
    // float; it must be finite and at most kMaxMagnitude in size, and so must every
    // component of a vector and every number in an array of vectors.
    double Number();
    // A number within [low, high].
    double Number(double low, double high);
    // An integer (not a number with a fraction) within [low, high].
    int32_t Integer(int32_t low, int32_t high);
    Vec3 Vector();
    std::string String();
    // An element identifier: a positive integer.
    uint32_t Ident();
    // One identifier or more, up to the next name.
    std::vector<uint32_t> Idents();
    // Exactly count numbers, or (when count is 3) one vector.
    std::vector<double> Numbers(size_t count);
    const Vector3List& Vector3s();
    const Vector2List& Vector2s();
    const IntList& Ints();

    const std::string& What() const { return what_; }
    // The positions in the list of the values read as element identifiers.
    const std::vector<size_t>& IdentPositions() const { return identPositions_; }

private:
    [[noreturn]] void Wrong(const char* expected) const;
    // A Failure unless every one of count numbers is finite and at most kMaxMagnitude in size.
    void CheckMagnitudes(const double* values, size_t count) const;
    const ArgValue* Take();

    const ArgList* list_;
    std::string what_;
    size_t pos_ = 0;
    std::string name_;
    std::vector<std::string> seen_;
    std::vector<size_t> identPositions_;
};

} // namespace lf

/*
 * Reads an element's argument list from front to back with one cursor, pos_. NextName takes a
 * string as the parameter name and refuses repeats; the typed readers then peek at the value under
 * the cursor through Take, check its kind and size, and advance only when it passes. So every
 * Failure message can name the element, the current argument and the kind actually found. Callers
 * must alternate NextName with the readers that parameter expects, and read everything the list
 * holds before they are done.
 */
#include "Arguments.h"

#include <algorithm>
#include <cstdio>

namespace lf {

// Indexed by the variant's alternative index, so the seven names must stay in the same order as
// the seven alternatives of ArgValue.
const char* KindName(const ArgValue& value)
{
    static const char* const names[] = {"a string",          "an integer",         "a number",
                                        "a vector",          "an array of vectors", "an array of 2-vectors",
                                        "an array of integers"};
    return names[value.index()];
}

ArgReader::ArgReader(const ArgList* list, std::string what) : list_(list), what_(std::move(what)) {}

// Returns false at the end of the list or when there is no list. A non-string in a name's position
// is refused, and the message gives a 1-based position: pos_ 0 is reported as value 1. The name is
// kept in name_ so later messages can quote it, and the linear search through seen_ refuses a
// repeated name.
bool ArgReader::NextName(std::string* name)
{
    if (!list_ || pos_ >= list_->values.size())
        return false;
    const ArgValue& v = list_->values[pos_];
    const std::string* text = std::get_if<std::string>(&v);
    if (!text)
        throw Failure(what_ + ": expected an argument name at value " + std::to_string(pos_ + 1) +
                      ", found " + KindName(v));
    ++pos_;
    name_ = *text;
    if (std::find(seen_.begin(), seen_.end(), name_) != seen_.end())
        throw Failure(what_ + ": argument " + Quote(name_) + " is given twice");
    seen_.push_back(name_);
    *name = name_;
    return true;
}

void ArgReader::Unknown() const
{
    throw Failure(what_ + ": unknown argument " + Quote(name_));
}

void ArgReader::Require(bool given, const char* name) const
{
    if (!given)
        throw Failure(what_ + ": the argument " + Quote(name) + " is missing");
}

void ArgReader::Wrong(const char* expected) const
{
    // Reports the kind at the cursor. Because readers advance only after a value passes its
    // checks, this is the value that was refused, or nothing when the list ran out.
    std::string found = "nothing";
    if (list_ && pos_ < list_->values.size())
        found = KindName(list_->values[pos_]);
    throw Failure(what_ + ": argument " + Quote(name_) + " expects " + expected + ", found " + found);
}

// Peeks without advancing, so a reader that throws leaves pos_ on the value it refused.
const ArgValue* ArgReader::Take()
{
    if (!list_ || pos_ >= list_->values.size())
        return nullptr;
    return &list_->values[pos_];
}

// The wording follows count: a single number "is" the value, while a vector or array "holds" or
// "has" it. For example, 2e12 gives "is 2e+12, larger than the 1e12 a number may be".
void ArgReader::CheckMagnitudes(const double* values, size_t count) const
{
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            throw Failure(what_ + ": argument " + Quote(name_) + (count > 1 ? " has a number" : " is a number") +
                          " that is not finite");
        if (std::fabs(values[i]) > kMaxMagnitude) {
            char text[64];
            std::snprintf(text, sizeof text, "%g", values[i]);
            throw Failure(what_ + ": argument " + Quote(name_) + (count > 1 ? " holds " : " is ") + text +
                          ", larger than the 1e12 a number may be");
        }
    }
}

// An int32 value is widened to double. Wrong never returns, so value is set on every path that
// reaches the checks.
double ArgReader::Number()
{
    const ArgValue* v = Take();
    double value;
    if (const double* d = v ? std::get_if<double>(v) : nullptr)
        value = *d;
    else if (const int32_t* i = v ? std::get_if<int32_t>(v) : nullptr)
        value = *i;
    else
        Wrong("a number");
    if (!std::isfinite(value))
        throw Failure(what_ + ": argument " + Quote(name_) + " is not a finite number");
    CheckMagnitudes(&value, 1);
    ++pos_;
    return value;
}

// The range is tested after Number's own checks, so a value of 1.5 with low 0 and high 1 gives "
// is 1.5, outside 0 to 1".
double ArgReader::Number(double low, double high)
{
    double value = Number();
    if (value < low || value > high) {
        char range[96];
        std::snprintf(range, sizeof range, " is %g, outside %g to %g", value, low, high);
        throw Failure(what_ + ": argument " + Quote(name_) + range);
    }
    return value;
}

// Only the int32 alternative is accepted: a double, even 2.0, goes to Wrong.
int32_t ArgReader::Integer(int32_t low, int32_t high)
{
    const ArgValue* v = Take();
    const int32_t* i = v ? std::get_if<int32_t>(v) : nullptr;
    if (!i)
        Wrong("an integer");
    if (*i < low || *i > high)
        throw Failure(what_ + ": argument " + Quote(name_) + " is " + std::to_string(*i) + ", outside " +
                      std::to_string(low) + " to " + std::to_string(high));
    ++pos_;
    return *i;
}

Vec3 ArgReader::Vector()
{
    const ArgValue* v = Take();
    const Vec3* vec = v ? std::get_if<Vec3>(v) : nullptr;
    if (!vec)
        Wrong("a vector");
    if (!IsFinite(*vec))
        throw Failure(what_ + ": argument " + Quote(name_) + " has a component that is not a finite number");
    const double xyz[3] = {vec->x, vec->y, vec->z};
    CheckMagnitudes(xyz, 3);
    ++pos_;
    return *vec;
}

std::string ArgReader::String()
{
    const ArgValue* v = Take();
    const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
    if (!s)
        Wrong("a string");
    ++pos_;
    return *s;
}

// The cursor position is recorded before it advances, so IdentPositions lists the index of each
// identifier in the list.
uint32_t ArgReader::Ident()
{
    const ArgValue* v = Take();
    const int32_t* i = v ? std::get_if<int32_t>(v) : nullptr;
    if (!i)
        Wrong("an element identifier (an integer)");
    if (*i == 0)
        throw Failure(what_ + ": argument " + Quote(name_) + " names no element (0)");
    identPositions_.push_back(pos_);
    ++pos_;
    return static_cast<uint32_t>(*i);
}

// At least one identifier is required, through the first Ident. After that, integers are taken
// until any other kind or the end: [3, 5, "radius"] gives {3, 5} and leaves "radius" for NextName.
// A 0 in the run still fails.
std::vector<uint32_t> ArgReader::Idents()
{
    std::vector<uint32_t> ids{Ident()};
    while (const ArgValue* v = Take()) {
        if (!std::holds_alternative<int32_t>(*v))
            break;
        ids.push_back(Ident());
    }
    return ids;
}

// When count is 3, one Vec3 is accepted in place of three numbers. Otherwise each of count values
// must be an int or a double, and a wrong one is reported as "count numbers". Given count 2 and
// [1, 2.5], this returns {1.0, 2.5}. A count of 0 returns an empty vector without reading.
std::vector<double> ArgReader::Numbers(size_t count)
{
    const ArgValue* v = Take();
    if (count == 3 && v && std::holds_alternative<Vec3>(*v)) {
        Vec3 vec = Vector();
        return {vec.x, vec.y, vec.z};
    }
    std::vector<double> values;
    for (size_t i = 0; i < count; ++i) {
        v = Take();
        if (!v || !(std::holds_alternative<double>(*v) || std::holds_alternative<int32_t>(*v))) {
            std::string expected = std::to_string(count) + " numbers";
            Wrong(expected.c_str());
        }
        values.push_back(Number());
    }
    return values;
}

// CheckMagnitudes also rejects non-finite components. The returned reference points into the
// list's own storage, so it lasts only while the list is unchanged.
const Vector3List& ArgReader::Vector3s()
{
    const ArgValue* v = Take();
    const Vector3List* a = v ? std::get_if<Vector3List>(v) : nullptr;
    if (!a)
        Wrong("an array of vectors");
    for (const Vec3& p : *a) {
        const double xyz[3] = {p.x, p.y, p.z};
        CheckMagnitudes(xyz, 3);
    }
    ++pos_;
    return *a;
}

const Vector2List& ArgReader::Vector2s()
{
    const ArgValue* v = Take();
    const Vector2List* a = v ? std::get_if<Vector2List>(v) : nullptr;
    if (!a)
        Wrong("an array of 2-vectors");
    for (const Vec2& p : *a) {
        const double xy[2] = {p.x, p.y};
        CheckMagnitudes(xy, 2);
    }
    ++pos_;
    return *a;
}

// Integers need no magnitude check, so the array is accepted as it stands.
const IntList& ArgReader::Ints()
{
    const ArgValue* v = Take();
    const IntList* a = v ? std::get_if<IntList>(v) : nullptr;
    if (!a)
        Wrong("an array of integers");
    ++pos_;
    return *a;
}

} // namespace lf

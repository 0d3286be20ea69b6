// The entries of arrays of 3-vectors, 2-vectors and integers: making, filling and destroying
// them.
#include "EntrySupport.h"
#include "ServiceState.h"

#include "LfWrapper.h"

#include <algorithm>

using namespace lf;

namespace {

// 1 << 26 is 67108864 elements, the largest count CheckCount allows.
constexpr int32_t kMaxArrayCount = 1 << 26;

template <class Array>
LfHandle CreateArray(const char* entry, HandleTable<Array>& table)
{
    return Guard(entry, LfHandle{0}, [&] { return table.Add(std::make_unique<Array>()); });
}

template <class Array>
int32_t DestroyArray(const char* entry, HandleTable<Array>& table, LfHandle array)
{
    return Guard(entry, int32_t{0}, [&] {
        table.Remove(array);
        return int32_t{1};
    });
}

// A null values pointer is allowed only when count is 0, since nothing is read then.
void CheckCount(int32_t count, const void* values)
{
    if (count < 0 || count > kMaxArrayCount)
        throw Failure("the count " + std::to_string(count) + " is outside 0 to " + std::to_string(kMaxArrayCount));
    if (count > 0 && !values)
        throw Failure("no values given (a null address)");
}

// Replaces the items of an array of vectors with count vectors of n numbers each from values;
// nothing changes when one of them is not finite.
template <int n, class Array>
int32_t CopyVectors(const char* entry, HandleTable<Array>& table, LfHandle array, const double* values, int32_t count)
{
    // The handle is looked up before the count is checked, so a bad handle is reported first. The
    // new items are built into a separate vector and moved in only after every element passes.
    return Guard(entry, int32_t{0}, [&] {
        Array& a = table.Get(array);
        CheckCount(count, values);
        decltype(a.items) items(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            // Each element takes n consecutive doubles: with n 3, element 2 reads values[6]
            // through values[8].
            const double* v = values + static_cast<ptrdiff_t>(n) * i;
            if (!std::all_of(v, v + n, [](double x) { return std::isfinite(x); }))
                throw Failure("element " + std::to_string(i) + " is not finite");
            if constexpr (n == 3)
                items[i] = {v[0], v[1], v[2]};
            else
                items[i] = {v[0], v[1]};
        }
        a.items = std::move(items);
        return int32_t{1};
    });
}

} // namespace

extern "C" {

// Each array kind has its own handle table, so a handle must be destroyed through the entry that
// matches the kind that created it.
LF_API LfHandle CreateLfVector3Array(void) { return CreateArray("CreateLfVector3Array", S().vector3Arrays); }
LF_API int32_t DestroyLfVector3Array(LfHandle a) { return DestroyArray("DestroyLfVector3Array", S().vector3Arrays, a); }
LF_API LfHandle CreateLfVector2Array(void) { return CreateArray("CreateLfVector2Array", S().vector2Arrays); }
LF_API int32_t DestroyLfVector2Array(LfHandle a) { return DestroyArray("DestroyLfVector2Array", S().vector2Arrays, a); }
LF_API LfHandle CreateLfIntArray(void) { return CreateArray("CreateLfIntArray", S().intArrays); }
LF_API int32_t DestroyLfIntArray(LfHandle a) { return DestroyArray("DestroyLfIntArray", S().intArrays, a); }

LF_API int32_t V3A_CopyFromOstrelArray(LfHandle array, const double* values, int32_t count)
{
    return CopyVectors<3>("V3A_CopyFromOstrelArray", S().vector3Arrays, array, values, count);
}

LF_API int32_t V2A_CopyFromOstrelArray(LfHandle array, const double* values, int32_t count)
{
    return CopyVectors<2>("V2A_CopyFromOstrelArray", S().vector2Arrays, array, values, count);
}

LF_API int32_t VIA_CopyFromOstrelArray(LfHandle array, const int32_t* values, int32_t count)
{
    // Integers need no finiteness check, so the values are assigned straight over the old items,
    // replacing them. A count of 0 empties the array.
    return Guard("VIA_CopyFromOstrelArray", int32_t{0}, [&] {
        IntArray& a = S().intArrays.Get(array);
        CheckCount(count, values);
        a.items.assign(values, values + count);
        return int32_t{1};
    });
}

} // extern "C"

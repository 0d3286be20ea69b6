// The entries of arrays of 3-vectors, 2-vectors and integers: making, filling and destroying
// them.
#include "EntrySupport.h"
#include "ServiceState.h"

#include "LfWrapper.h"

using namespace lf;

namespace {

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

void CheckCount(int32_t count, const void* values)
{
    if (count < 0 || count > kMaxArrayCount)
        throw Failure("the count " + std::to_string(count) + " is outside 0 to " + std::to_string(kMaxArrayCount));
    if (count > 0 && !values)
        throw Failure("no values given (a null address)");
}

} // namespace

extern "C" {

LF_API LfHandle CreateLfVector3Array(void) { return CreateArray("CreateLfVector3Array", S().vector3Arrays); }
LF_API int32_t DestroyLfVector3Array(LfHandle a) { return DestroyArray("DestroyLfVector3Array", S().vector3Arrays, a); }
LF_API LfHandle CreateLfVector2Array(void) { return CreateArray("CreateLfVector2Array", S().vector2Arrays); }
LF_API int32_t DestroyLfVector2Array(LfHandle a) { return DestroyArray("DestroyLfVector2Array", S().vector2Arrays, a); }
LF_API LfHandle CreateLfIntArray(void) { return CreateArray("CreateLfIntArray", S().intArrays); }
LF_API int32_t DestroyLfIntArray(LfHandle a) { return DestroyArray("DestroyLfIntArray", S().intArrays, a); }

LF_API int32_t V3A_CopyFromOstrelArray(LfHandle array, const double* values, int32_t count)
{
    return Guard("V3A_CopyFromOstrelArray", int32_t{0}, [&] {
        Vector3Array& a = S().vector3Arrays.Get(array);
        CheckCount(count, values);
        Vector3List items(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            items[i] = {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
            if (!IsFinite(items[i]))
                throw Failure("element " + std::to_string(i) + " is not finite");
        }
        a.items = std::move(items);
        return int32_t{1};
    });
}

LF_API int32_t V2A_CopyFromOstrelArray(LfHandle array, const double* values, int32_t count)
{
    return Guard("V2A_CopyFromOstrelArray", int32_t{0}, [&] {
        Vector2Array& a = S().vector2Arrays.Get(array);
        CheckCount(count, values);
        Vector2List items(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            items[i] = {values[2 * i], values[2 * i + 1]};
            if (!std::isfinite(items[i].x) || !std::isfinite(items[i].y))
                throw Failure("element " + std::to_string(i) + " is not finite");
        }
        a.items = std::move(items);
        return int32_t{1};
    });
}

LF_API int32_t VIA_CopyFromOstrelArray(LfHandle array, const int32_t* values, int32_t count)
{
    return Guard("VIA_CopyFromOstrelArray", int32_t{0}, [&] {
        IntArray& a = S().intArrays.Get(array);
        CheckCount(count, values);
        a.items.assign(values, values + count);
        return int32_t{1};
    });
}

} // extern "C"

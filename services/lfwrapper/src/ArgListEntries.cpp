// The entries of argument lists: making, emptying and destroying them, and appending values
// and copies of arrays.
#include "EntrySupport.h"
#include "ServiceState.h"

#include "LfWrapper.h"

using namespace lf;

namespace {

template <class Array, class Item>
int32_t AddArray(const char* entry, LfHandle list, HandleTable<Array>& table, LfHandle array, int64_t count)
{
    return Guard(entry, int32_t{0}, [&] {
        ArgList& l = S().lists.Get(list);
        const Array& a = table.Get(array);
        size_t n = count < 0 ? a.items.size() : static_cast<size_t>(count);
        if (n > a.items.size())
            throw Failure("the count " + std::to_string(count) + " exceeds the array's " +
                          std::to_string(a.items.size()) + " elements");
        l.values.emplace_back(std::vector<Item>(a.items.begin(), a.items.begin() + static_cast<ptrdiff_t>(n)));
        return int32_t{1};
    });
}

} // namespace

extern "C" {

LF_API LfHandle CreateArgList(void)
{
    return Guard("CreateArgList", LfHandle{0}, [] { return S().lists.Add(std::make_unique<ArgList>()); });
}

LF_API int32_t DestroyArgList(LfHandle list)
{
    return Guard("DestroyArgList", int32_t{0}, [&] {
        S().lists.Remove(list);
        return int32_t{1};
    });
}

LF_API int32_t AL_Reset(LfHandle list)
{
    return Guard("AL_Reset", int32_t{0}, [&] {
        S().lists.Get(list).values.clear();
        return int32_t{1};
    });
}

LF_API int32_t AL_Compactify(LfHandle list)
{
    return Guard("AL_Compactify", int32_t{0}, [&] {
        ArgList& l = S().lists.Get(list);
        l.values.shrink_to_fit();
        for (ArgValue& v : l.values)
            if (std::string* s = std::get_if<std::string>(&v))
                s->shrink_to_fit();
        return int32_t{1};
    });
}

LF_API int32_t AL_GetSize(LfHandle list)
{
    return Guard("AL_GetSize", int32_t{-1},
                 [&] { return static_cast<int32_t>(S().lists.Get(list).values.size()); });
}

LF_API int32_t AL_Add_String(LfHandle list, const char* text)
{
    return Guard("AL_Add_String", int32_t{0}, [&] {
        ArgList& l = S().lists.Get(list);
        l.values.emplace_back(ReadText(text, "text"));
        return int32_t{1};
    });
}

LF_API int32_t AL_Add_Vector3(LfHandle list, const double* xyz)
{
    return Guard("AL_Add_Vector3", int32_t{0}, [&] {
        ArgList& l = S().lists.Get(list);
        l.values.emplace_back(ReadVector(xyz, "vector"));
        return int32_t{1};
    });
}

LF_API int32_t AL_Add_Int(LfHandle list, int32_t value)
{
    return Guard("AL_Add_Int", int32_t{0}, [&] {
        S().lists.Get(list).values.emplace_back(value);
        return int32_t{1};
    });
}

LF_API int32_t AL_Add_Float(LfHandle list, double value)
{
    return Guard("AL_Add_Float", int32_t{0}, [&] {
        ArgList& l = S().lists.Get(list);
        l.values.emplace_back(ReadNumber(value, "number"));
        return int32_t{1};
    });
}

LF_API int32_t AL_Add_Vector3Array(LfHandle list, LfHandle array)
{
    return AddArray<Vector3Array, Vec3>("AL_Add_Vector3Array", list, S().vector3Arrays, array, -1);
}

LF_API int32_t AL_Add_Vector2Array(LfHandle list, LfHandle array)
{
    return AddArray<Vector2Array, Vec2>("AL_Add_Vector2Array", list, S().vector2Arrays, array, -1);
}

LF_API int32_t AL_Add_IntArray(LfHandle list, LfHandle array)
{
    return AddArray<IntArray, int32_t>("AL_Add_IntArray", list, S().intArrays, array, -1);
}

LF_API int32_t AL_Add_Vector3Array2(LfHandle list, uint32_t count, LfHandle array)
{
    return AddArray<Vector3Array, Vec3>("AL_Add_Vector3Array2", list, S().vector3Arrays, array, count);
}

LF_API int32_t AL_Add_Vector2Array2(LfHandle list, uint32_t count, LfHandle array)
{
    return AddArray<Vector2Array, Vec2>("AL_Add_Vector2Array2", list, S().vector2Arrays, array, count);
}

LF_API int32_t AL_Add_IntArray2(LfHandle list, uint32_t count, LfHandle array)
{
    return AddArray<IntArray, int32_t>("AL_Add_IntArray2", list, S().intArrays, array, count);
}

} // extern "C"

/*
 * Checks the raw pointers and numbers passed to entry points, throwing Failure with a message that
 * names the argument. Vectors, directions, numbers and C strings are read this way, and results
 * are written back through an output pointer. One shared recursive mutex is also provided.
 */
#include "EntrySupport.h"

namespace lf {

std::recursive_mutex& EntryMutex()
{
    // The function-local static is built once, on first call, and shared by every caller.
    static std::recursive_mutex mutex;
    return mutex;
}

Vec3 ReadVector(const double* xyz, const char* what)
{
    if (!xyz)
        throw Failure(std::string("no ") + what + " given (a null address)");
    // Exactly three doubles are read, so the caller must supply at least three.
    Vec3 v{xyz[0], xyz[1], xyz[2]};
    if (!IsFinite(v))
        throw Failure(std::string("the ") + what + " has a component that is not a finite number");
    return v;
}

Vec3 ReadDirection(const double* xyz, const char* what)
{
    Vec3 v = ReadVector(xyz, what);
    // ReadVector has already rejected non-finite components, so this test only catches an all-zero
    // vector.
    if (Length(v) == 0)
        throw Failure(std::string("the ") + what + " is the zero vector");
    return v;
}

double ReadNumber(double value, const char* what)
{
    if (!std::isfinite(value))
        throw Failure(std::string("the ") + what + " is not a finite number");
    return value;
}

std::string ReadText(const char* text, const char* what)
{
    if (!text)
        throw Failure(std::string("no ") + what + " given (a null address)");
    return text;
}

void WriteVector(double* out, Vec3 v)
{
    if (!out)
        throw Failure("no place for the result given (a null address)");
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

} // namespace lf

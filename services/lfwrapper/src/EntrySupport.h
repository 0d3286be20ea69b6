#pragma once
// What every C entry of the service does alike: its work runs with the floating-point
// exceptions masked and every exception turned into a message and the failure result; the
// caller's numbers, vectors and texts are checked as they come in.
#include "Common.h"

#include <cfenv>
#include <exception>
#include <mutex>
#include <new>
#include <string>

namespace lf {

// Masks every floating-point exception for its lifetime and gives the caller's environment
// back afterwards, its pending flags included, so that no trap the caller has armed fires
// inside the service.
class FloatingPointScope {
public:
    FloatingPointScope() { std::feholdexcept(&saved_); }
    ~FloatingPointScope() { std::fesetenv(&saved_); }
    FloatingPointScope(const FloatingPointScope&) = delete;
    FloatingPointScope& operator=(const FloatingPointScope&) = delete;

private:
    std::fenv_t saved_;
};

// Held by every entry for its whole work, so that callers on different threads (the host on
// its window's thread, the material service rendering a preview on a thread of its own)
// take turns rather than meet inside the service's tables. Recursive: an entry may run
// inside another's work.
std::recursive_mutex& EntryMutex();

// Runs an entry's work inside a FloatingPointScope, holding EntryMutex; turns every
// exception into a message naming the entry and the failure result.
template <class R, class F>
R Guard(const char* entry, R failure, F&& body) noexcept
{
    const std::lock_guard<std::recursive_mutex> lock(EntryMutex());
    FloatingPointScope fp;
    try {
        return body();
    } catch (const Failure& e) {
        ReportError(entry, e.what());
    } catch (const std::bad_alloc&) {
        ReportError(entry, "out of memory");
    } catch (const std::exception& e) {
        ReportError(entry, std::string("internal error: ") + e.what());
    } catch (...) {
        ReportError(entry, "internal error");
    }
    return failure;
}

// The caller's three doubles at xyz; a Failure naming what for a null address or a
// component that is not finite.
Vec3 ReadVector(const double* xyz, const char* what);
// The same, and not the zero vector.
Vec3 ReadDirection(const double* xyz, const char* what);
// The caller's number; a Failure naming what when it is not finite.
double ReadNumber(double value, const char* what);
// The caller's text; a Failure naming what for a null address.
std::string ReadText(const char* text, const char* what);
// Writes v to the caller's three doubles at out; a Failure for a null address.
void WriteVector(double* out, Vec3 v);

} // namespace lf

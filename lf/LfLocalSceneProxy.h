#pragma once
// A scene being built inside the renderer service, one service call per operation.
#include <cstdint>
#include <initializer_list>
#include <span>

#include "lf/LfArgList.h"
#include "lf/LfSceneProxy.h"
#include "lf/LfValue.h"

// Owns a local scene proxy of the renderer service from construction to destruction; the
// service must stay loaded for the whole life of the object. Every operation passes the
// proxy's handle first and its arguments unchanged; the proxy checks no order of calls and
// no result, and raises nothing of its own.
class TLfLocalSceneProxy : public TLfSceneProxy {
public:
    TLfLocalSceneProxy();
    ~TLfLocalSceneProxy() override;
    TLfLocalSceneProxy(const TLfLocalSceneProxy&) = delete;
    TLfLocalSceneProxy& operator=(const TLfLocalSceneProxy&) = delete;

    uint32_t GetHandle() override;

    void ImagerBegin(uint32_t imager);
    void ImagerEnd();
    void MaterialBegin(uint32_t material);
    void MaterialEnd();
    void AddObject(uint32_t object);
    void LightOn(uint32_t light);
    void Render(uint32_t camera, int32_t width, int32_t height);

    // Each New operation makes an element of the named type and returns its identifier. The
    // list form reads the caller's list during the call and leaves it to the caller; the
    // array form makes a temporary list from the values and destroys it before returning.
    uint32_t NewCamera(const char* typeName, const TLfArgList& args);
    uint32_t NewCamera(const char* typeName, std::span<const ArgValue> values);
    uint32_t NewCamera(const char* typeName, std::initializer_list<ArgValue> values);
    uint32_t NewImager(const char* typeName, const TLfArgList& args);
    uint32_t NewImager(const char* typeName, std::span<const ArgValue> values);
    uint32_t NewImager(const char* typeName, std::initializer_list<ArgValue> values);
    uint32_t NewObject(const char* typeName, const TLfArgList& args);
    uint32_t NewObject(const char* typeName, std::span<const ArgValue> values);
    uint32_t NewObject(const char* typeName, std::initializer_list<ArgValue> values);
    uint32_t NewLight(const char* typeName, const TLfArgList& args);
    uint32_t NewLight(const char* typeName, std::span<const ArgValue> values);
    uint32_t NewLight(const char* typeName, std::initializer_list<ArgValue> values);

private:
    using NewEntry = uint32_t (*)(uint32_t proxy, const char* type, uint32_t args);
    uint32_t NewFromValues(NewEntry entry, const char* typeName,
                           std::span<const ArgValue> values);

    uint32_t Handle;
    bool OwnsHandle;
};

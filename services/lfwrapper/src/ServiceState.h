#pragma once
// What the service's handles stand for: one table a kind of object (scene proxies, argument
// lists, transforms, arrays, streams), each giving out handles of its own kind.
#include "File.h"
#include "HandleTable.h"
#include "Scene.h"

#include <memory>
#include <string>

namespace lf {

// A transform: the 4x4 matrix its entries set and compose.
struct Transform {
    Mat4 m;
    void Update() {}
};

// A transform that keeps the matrix for normals beside it.
struct NTransform {
    Mat4 m, n;
    void Update() { n = m.NormalMatrix(); }
};

// A byte stream on a file: read whole when made, or written through a temporary file that
// its end puts in place.
struct Stream {
    std::string path;
    bool writing = false;
    std::string content; // what was read
    bool consumed = false;
    std::unique_ptr<OutputFile> out;
};

struct Service {
    HandleTable<Proxy> proxies{0, "scene proxy"};
    HandleTable<ArgList> lists{1, "argument list"};
    HandleTable<Transform> transforms{2, "transform"};
    HandleTable<NTransform> ntransforms{3, "N-transform"};
    HandleTable<Vector3Array> vector3Arrays{4, "vector array"};
    HandleTable<Vector2Array> vector2Arrays{5, "2-vector array"};
    HandleTable<IntArray> intArrays{6, "integer array"};
    HandleTable<Stream> streams{7, "stream"};
};

// The service's one set of tables, for the life of the process.
Service& S();

} // namespace lf

#pragma once
// The scene's text form: one line a call that built the scene, in the order of the calls.
//
//   lfscene 1
//   new light 1 "point" "position" v4,-3.5,4.5 "color" v100,100,100
//   light-on 1
//   material-begin 2
//   new object 3 "sphere" "radius" f2
//   new object 4 "surface-engine" "surfaces" #3 "tolerance" f0.02 f0.1 f0.2
//   add-object 4
//   material-end
//   transform-begin 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1
//   transform-end
//   radiosity "ambient" v0.05,0.05,0.05
//
// Values: "text" (with \\, \", \n, \t and \xHH escapes), i<integer>, f<number>,
// v<x>,<y>,<z>, #<element identifier>, V3:<x,y,z,...>, V2:<x,y,...>, I:<n,...>. Numbers are
// written in their shortest exact form and read without regard to the locale. Lines that
// are empty or begin with # are skipped.
#include "Scene.h"

#include <string>

namespace lf {

// The proxy's scene as text: its calls (Proxy::Calls), one line each.
std::string WriteSceneText(const Proxy& proxy);
// Rebuilds the calls of a scene text in the proxy; identifiers in the text are mapped to the
// ones the proxy gives out. All or nothing: on a Failure (naming source and the line) the
// proxy is left as it was.
void ReadSceneText(Proxy& proxy, const std::string& text, const std::string& source);

} // namespace lf

#!/usr/bin/python3
# Writes src/SheenAlbedoTable.h: the directional albedo of the metallic-roughness material's
# sheen lobe (its color white) over the viewing cosine and the sheen roughness, the lobe
# integrated over the hemisphere of lights (midpoints of a 400 x 200 grid, both halves of the
# hemisphere alike). The lobe is MetallicRoughness.cpp's: the exponentiated sine
# distribution and the fitted shadowing of fibres, alpha = roughness^2, the roughness at
# least 0.07, the viewing cosine at least 0.02.
#
#   services/lfwrapper/tools/sheen_albedo_table.py > services/lfwrapper/src/SheenAlbedoTable.h
import numpy as np

COSINES, ROUGHNESSES = 32, 16
MIN_ROUGHNESS, MIN_COSINE = 0.07, 0.02
THETA, PHI = 400, 200


def lambda_l(x, alpha):
    t = (1 - alpha) ** 2
    a = 21.5473 + (25.3245 - 21.5473) * t
    b = 3.82987 + (3.32435 - 3.82987) * t
    c = 0.19823 + (0.16801 - 0.19823) * t
    d = -1.97760 + (-1.27393 + 1.97760) * t
    e = -4.32054 + (-4.85967 + 4.32054) * t
    return a / (1 + b * np.power(x, c)) + d * x + e


def shadowing(cosine, alpha):
    return np.where(cosine < 0.5, np.exp(lambda_l(cosine, alpha)),
                    np.exp(2 * lambda_l(0.5, alpha) - lambda_l(1 - cosine, alpha)))


def albedo(nv, roughness):
    alpha = roughness * roughness
    theta = (np.arange(THETA) + 0.5) * (0.5 * np.pi / THETA)
    phi = (np.arange(PHI) + 0.5) * (np.pi / PHI)
    t, p = np.meshgrid(theta, phi, indexing="ij")
    l = np.stack([np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t)], -1)
    h = l + np.array([np.sqrt(1 - nv * nv), 0, nv])
    h /= np.linalg.norm(h, axis=-1, keepdims=True)
    nl = np.cos(t)
    distribution = (2 + 1 / alpha) * np.power(np.maximum(1 - h[..., 2] ** 2, 0), 0.5 / alpha) / (2 * np.pi)
    visibility = 1 / ((1 + shadowing(nv, alpha) + shadowing(nl, alpha)) * 4 * nv * nl)
    total = (distribution * visibility * nl * np.sin(t)).sum() * 2 * (0.5 * np.pi / THETA) * (np.pi / PHI)
    return min(total, 1.0)


def main():
    print("#pragma once")
    print("// Made by tools/sheen_albedo_table.py: the sheen lobe's directional albedo (its color")
    print("// white), row j for the roughness j / %d (at least %g), column i for the viewing cosine" % (ROUGHNESSES - 1, MIN_ROUGHNESS))
    print("// i / %d (at least %g); at most 1." % (COSINES - 1, MIN_COSINE))
    print("namespace lf {")
    print()
    print("constexpr int kSheenCosines = %d, kSheenRoughnesses = %d;" % (COSINES, ROUGHNESSES))
    print("constexpr float kSheenAlbedo[kSheenRoughnesses][kSheenCosines] = {")
    for j in range(ROUGHNESSES):
        roughness = max(j / (ROUGHNESSES - 1), MIN_ROUGHNESS)
        values = [albedo(max(i / (COSINES - 1), MIN_COSINE), roughness) for i in range(COSINES)]
        text = ", ".join("%.5ff" % v for v in values)
        # Lines of at most eight numbers.
        parts = text.split(", ")
        lines = [", ".join(parts[k:k + 8]) for k in range(0, len(parts), 8)]
        print("    {" + (",\n     ".join(lines)) + "},")
    print("};")
    print()
    print("} // namespace lf")


main()

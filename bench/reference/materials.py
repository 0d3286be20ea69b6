# The reference set: each material built from Blender's Principled BSDF, exported with
# Blender's glTF exporter and rendered in Cycles on the preview scene (the sphere, the
# camera, the key and fill lights and the sky of the importer's previews).
#
#   blender -b --factory-startup --python materials.py -- OUT [NAME...]
#
# writes OUT/<name>/<name>.gltf (with its .bin and textures), OUT/<name>/cycles.png (the
# Standard view) and OUT/<name>/cycles-linear.npy (the render's linear light) for
# every material, or for those named.
import math
import os
import sys

import bpy
import numpy as np

if not hasattr(np, "bool"):  # the glTF add-on of this Blender still says np.bool
    np.bool = bool

SIZE = 200
EYE = (4.0, 0.0, 3.0)
KEY = ((4.0, -3.5, 4.5), 100.0)  # position, irradiance at unit distance
FILL = ((-2.0, 5.0, 4.0), 30.0)
ZENITH, HORIZON, GROUND = 1.1, 0.02, 0.1
FOV = 55.0  # vertical, degrees
# A Cycles point light of power P watts gives an irradiance of P / (4 pi) at unit distance
# square to it (measured on a white diffuse sphere: 1000 W light it as an irradiance of 80).
WATTS_PER_IRRADIANCE = 4 * math.pi


def out_folder():
    args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if not args:
        sys.exit("materials.py: give the output folder after --")
    return os.path.abspath(args[0]), args[1:]


# Images, written as PNG beside the blend data (8-bit, sRGB for color maps).
def save_image(folder, name, rgba, color=True):
    height, width = rgba.shape[:2]
    image = bpy.data.images.new(name, width, height, alpha=True)
    image.colorspace_settings.name = "sRGB" if color else "Non-Color"
    # Blender's rows run from the bottom up.
    image.pixels.foreach_set(np.flipud(rgba).astype(np.float32).ravel())
    image.filepath_raw = os.path.join(folder, name + ".png")
    image.file_format = "PNG"
    image.save()
    return image


def checker(n=256, squares=8):
    y, x = np.mgrid[0:n, 0:n] * squares // n
    on = ((x + y) % 2).astype(np.float32)
    rgba = np.ones((n, n, 4), np.float32)
    for c in range(3):
        rgba[..., c] = 0.05 + 0.9 * on
    return rgba


def bumps(n=256, count=8, strength=0.6):
    # A tangent-space normal map of round bumps (+y toward the image's top).
    y, x = (np.mgrid[0:n, 0:n] + 0.5) / n
    fx = np.cos(2 * np.pi * count * x) * np.sin(2 * np.pi * count * y)
    fy = np.sin(2 * np.pi * count * x) * np.cos(2 * np.pi * count * y)
    nx, ny = -strength * fx, strength * fy  # image rows run down: +y is up
    nz = np.ones_like(nx)
    length = np.sqrt(nx * nx + ny * ny + nz * nz)
    rgba = np.ones((n, n, 4), np.float32)
    rgba[..., 0] = 0.5 + 0.5 * nx / length
    rgba[..., 1] = 0.5 + 0.5 * ny / length
    rgba[..., 2] = 0.5 + 0.5 * nz / length
    return rgba


def stripes(n=256, count=6, smooth=False):
    # Yellow-green leaves: opaque bands and see-through gaps (or a ramp between them).
    y, x = (np.mgrid[0:n, 0:n] + 0.5) / n
    phase = (x * count) % 1.0
    alpha = (0.5 + 0.5 * np.cos(2 * np.pi * phase)) if smooth else (phase < 0.55).astype(np.float32)
    rgba = np.zeros((n, n, 4), np.float32)
    rgba[..., 0], rgba[..., 1], rgba[..., 2] = 0.45, 0.7, 0.15
    rgba[..., 3] = alpha
    return rgba


# The scene.
def lay_out_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 64
    scene.cycles.use_denoising = False
    scene.cycles.use_adaptive_sampling = False
    scene.cycles.max_bounces = 12
    scene.cycles.transparent_max_bounces = 16
    scene.cycles.transmission_bounces = 12
    scene.cycles.volume_bounces = 4
    scene.cycles.caustics_reflective = True
    scene.cycles.caustics_refractive = True
    scene.cycles.sample_clamp_indirect = 0
    scene.cycles.pixel_filter_type = "BOX"
    scene.cycles.filter_width = 1.0
    scene.cycles.seed = 1
    scene.render.resolution_x = scene.render.resolution_y = SIZE
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = True
    scene.render.image_settings.file_format = "PNG"
    scene.render.image_settings.color_mode = "RGBA"
    scene.render.image_settings.color_depth = "8"
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.look = "None"
    scene.view_settings.exposure = 0
    scene.view_settings.gamma = 1
    scene.display_settings.display_device = "sRGB"
    scene.unit_settings.system = "METRIC"

    # The sphere: radius 2, its texture coordinates those of the preview sphere (u with the
    # longitude from -x through +y, v from the top down).
    bpy.ops.mesh.primitive_uv_sphere_add(segments=256, ring_count=128, radius=2.0, location=(0, 0, 0))
    sphere = bpy.context.active_object
    sphere.name = "sphere"
    bpy.ops.object.shade_smooth()
    mesh = sphere.data
    uv = mesh.uv_layers.active.data
    for polygon in mesh.polygons:
        center = polygon.center
        cu = math.atan2(center.y, center.x) / (2 * math.pi) + 0.5
        for li in polygon.loop_indices:
            p = mesh.vertices[mesh.loops[li].vertex_index].co
            rho = math.hypot(p.x, p.y)
            u = math.atan2(p.y, p.x) / (2 * math.pi) + 0.5 if rho > 1e-6 else cu
            if u - cu > 0.5:
                u -= 1
            elif cu - u > 0.5:
                u += 1
            v = math.atan2(rho, p.z) / math.pi
            uv[li].uv = (u, 1 - v)  # Blender's v runs up

    camera_data = bpy.data.cameras.new("camera")
    camera_data.sensor_fit = "VERTICAL"
    camera_data.angle = math.radians(FOV)
    camera = bpy.data.objects.new("camera", camera_data)
    scene.collection.objects.link(camera)
    camera.location = EYE
    from mathutils import Vector
    camera.rotation_euler = (Vector((0, 0, 0)) - Vector(EYE)).to_track_quat("-Z", "Y").to_euler()
    scene.camera = camera

    for name, (position, irradiance) in (("key", KEY), ("fill", FILL)):
        light_data = bpy.data.lights.new(name, "POINT")
        light_data.energy = irradiance * WATTS_PER_IRRADIANCE
        light_data.shadow_soft_size = 0
        light_data.cycles.max_bounces = 64
        light = bpy.data.objects.new(name, light_data)
        light.location = position
        scene.collection.objects.link(light)

    # The sky: from the horizon up toward the zenith by the square root of the height, and
    # down to the floor's within about seven degrees below it.
    world = bpy.data.worlds.new("sky")
    scene.world = world
    world.use_nodes = True
    nodes, links = world.node_tree.nodes, world.node_tree.links
    nodes.clear()
    coords = nodes.new("ShaderNodeTexCoord")
    split = nodes.new("ShaderNodeSeparateXYZ")
    links.new(coords.outputs["Generated"], split.inputs[0])
    z = split.outputs["Z"]

    def math_node(op, a, b=None):
        node = nodes.new("ShaderNodeMath")
        node.operation = op
        for i, value in enumerate((a, b)):
            if value is None:
                continue
            if isinstance(value, (int, float)):
                node.inputs[i].default_value = value
            else:
                links.new(value, node.inputs[i])
        return node.outputs[0]

    up = math_node("SQRT", math_node("MINIMUM", math_node("MAXIMUM", z, 0.0), 1.0))
    down = math_node("MINIMUM", math_node("MAXIMUM", math_node("MULTIPLY", z, -8.0), 0.0), 1.0)
    value = math_node("ADD", math_node("ADD", HORIZON, math_node("MULTIPLY", up, ZENITH - HORIZON)),
                      math_node("MULTIPLY", down, GROUND - HORIZON))
    background = nodes.new("ShaderNodeBackground")
    links.new(value, background.inputs["Color"])
    background.inputs["Strength"].default_value = 1.0
    output = nodes.new("ShaderNodeOutputWorld")
    links.new(background.outputs[0], output.inputs["Surface"])
    world.cycles.sampling_method = "MANUAL"
    world.cycles.sample_map_resolution = 256
    return scene, sphere


# Materials. Each builder sets up a Principled BSDF material and gives it.
def principled(name, color, metallic=0.0, roughness=0.5, alpha=1.0):
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    nodes = material.node_tree.nodes
    bsdf = nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = (*color, 1.0)
    bsdf.inputs["Metallic"].default_value = metallic
    bsdf.inputs["Roughness"].default_value = roughness
    bsdf.inputs["Alpha"].default_value = alpha
    bsdf.inputs["Specular"].default_value = 0.5
    return material, bsdf


def image_node(material, image, socket, color=True, mapping=None):
    nodes, links = material.node_tree.nodes, material.node_tree.links
    node = nodes.new("ShaderNodeTexImage")
    node.image = image
    node.interpolation = "Linear"
    if mapping:
        coords = nodes.new("ShaderNodeTexCoord")
        transform = nodes.new("ShaderNodeMapping")
        transform.vector_type = "POINT"
        transform.inputs["Location"].default_value = (*mapping.get("location", (0, 0)), 0)
        transform.inputs["Rotation"].default_value = (0, 0, mapping.get("rotation", 0))
        transform.inputs["Scale"].default_value = (*mapping.get("scale", (1, 1)), 1)
        links.new(coords.outputs["UV"], transform.inputs["Vector"])
        links.new(transform.outputs["Vector"], node.inputs["Vector"])
    if socket is not None:
        links.new(node.outputs["Color"], socket)
    return node


def normal_map(material, bsdf, image, mapping=None, socket="Normal", strength=1.0):
    nodes, links = material.node_tree.nodes, material.node_tree.links
    node = image_node(material, image, None, color=False, mapping=mapping)
    normal = nodes.new("ShaderNodeNormalMap")
    normal.space = "TANGENT"
    normal.inputs["Strength"].default_value = strength
    links.new(node.outputs["Color"], normal.inputs["Color"])
    links.new(normal.outputs["Normal"], bsdf.inputs[socket])


def gltf_output(material):
    # The exporter reads a volume's thickness from this group's "Thickness" input.
    group = bpy.data.node_groups.get("glTF Material Output")
    if group is None:
        group = bpy.data.node_groups.new("glTF Material Output", "ShaderNodeTree")
        group.inputs.new("NodeSocketFloat", "Occlusion")
        group.inputs.new("NodeSocketFloat", "Thickness")
    node = material.node_tree.nodes.new("ShaderNodeGroup")
    node.node_tree = group
    return node


def build(name, folder):
    images = {}

    def image(kind):
        if kind not in images:
            if kind == "checker":
                images[kind] = save_image(folder, "checker", checker())
            elif kind == "bumps":
                images[kind] = save_image(folder, "bumps", bumps(), color=False)
            elif kind == "leaves":
                images[kind] = save_image(folder, "leaves", stripes())
            elif kind == "veil":
                images[kind] = save_image(folder, "veil", stripes(smooth=True))
        return images[kind]

    if name == "plastic":
        material, _ = principled(name, (0.6, 0.05, 0.05), 0.0, 0.3)
    elif name == "gold":
        material, _ = principled(name, (1.0, 0.766, 0.336), 1.0, 0.25)
    elif name == "aluminium":
        material, _ = principled(name, (0.913, 0.922, 0.924), 1.0, 0.4)
    elif name == "rubber":
        material, _ = principled(name, (0.03, 0.03, 0.03), 0.0, 0.9)
    elif name == "checker":
        material, bsdf = principled(name, (1, 1, 1), 0.0, 0.5)
        image_node(material, image("checker"), bsdf.inputs["Base Color"])
    elif name == "normal-map":
        material, bsdf = principled(name, (0.5, 0.5, 0.5), 0.0, 0.4)
        normal_map(material, bsdf, image("bumps"))
    elif name == "emitter":
        material, bsdf = principled(name, (0.1, 0.1, 0.1), 0.0, 0.5)
        bsdf.inputs["Emission"].default_value = (1.0, 0.45, 0.1, 1)
        bsdf.inputs["Emission Strength"].default_value = 2.0
    elif name == "blended":
        material, _ = principled(name, (0.1, 0.3, 0.8), 0.0, 0.3, alpha=0.5)
        material.blend_method = "BLEND"
    elif name == "cut-out":
        material, bsdf = principled(name, (1, 1, 1), 0.0, 0.6)
        node = image_node(material, image("leaves"), bsdf.inputs["Base Color"])
        material.node_tree.links.new(node.outputs["Alpha"], bsdf.inputs["Alpha"])
        material.blend_method = "CLIP"
        material.alpha_threshold = 0.5
    elif name == "map-blend":
        material, bsdf = principled(name, (1, 1, 1), 0.0, 0.6)
        node = image_node(material, image("veil"), bsdf.inputs["Base Color"])
        material.node_tree.links.new(node.outputs["Alpha"], bsdf.inputs["Alpha"])
        material.blend_method = "BLEND"
    elif name == "green-glass":
        material, bsdf = principled(name, (1, 1, 1), 0.0, 0.0)
        bsdf.inputs["Transmission"].default_value = 1.0
        bsdf.inputs["IOR"].default_value = 1.5
        absorption = material.node_tree.nodes.new("ShaderNodeVolumeAbsorption")
        absorption.inputs["Color"].default_value = (0.1, 0.6, 0.2, 1)
        absorption.inputs["Density"].default_value = 1.0  # attenuation distance 1
        material.node_tree.links.new(absorption.outputs[0], material.node_tree.nodes["Material Output"].inputs["Volume"])
        gltf_output(material).inputs["Thickness"].default_value = 1.0
    elif name == "velvet":
        material, bsdf = principled(name, (0.25, 0.01, 0.04), 0.0, 1.0)
        nodes, links = material.node_tree.nodes, material.node_tree.links
        velvet = nodes.new("ShaderNodeBsdfVelvet")
        velvet.inputs["Color"].default_value = (0.8, 0.35, 0.45, 1)
        velvet.inputs["Sigma"].default_value = 0.5
        add = nodes.new("ShaderNodeAddShader")
        links.new(bsdf.outputs[0], add.inputs[0])
        links.new(velvet.outputs[0], add.inputs[1])
        links.new(add.outputs[0], nodes["Material Output"].inputs["Surface"])
    elif name == "car-paint":
        material, bsdf = principled(name, (0.5, 0.02, 0.02), 0.0, 0.5)
        bsdf.inputs["Clearcoat"].default_value = 1.0
        bsdf.inputs["Clearcoat Roughness"].default_value = 0.03
    elif name == "coat-normal-map":
        # Car paint whose coat has bumps of its own (orange peel) over a smooth base.
        material, bsdf = principled(name, (0.02, 0.1, 0.5), 0.0, 0.5)
        bsdf.inputs["Clearcoat"].default_value = 1.0
        bsdf.inputs["Clearcoat Roughness"].default_value = 0.05
        normal_map(material, bsdf, image("bumps"), socket="Clearcoat Normal", strength=0.5)
    elif name == "specular":
        material, bsdf = principled(name, (0.2, 0.2, 0.2), 0.0, 0.2)
        bsdf.inputs["Specular"].default_value = 1.0
    elif name == "map-transform":
        material, bsdf = principled(name, (1, 1, 1), 0.0, 0.5)
        image_node(material, image("checker"), bsdf.inputs["Base Color"],
                   mapping={"scale": (2, 1), "rotation": 0.3, "location": (0.1, 0)})
        normal_map(material, bsdf, image("bumps"), mapping={"scale": (0.5, 0.5)})
    else:
        sys.exit("materials.py: no material " + name)
    return material


NAMES = ["plastic", "gold", "aluminium", "rubber", "checker", "normal-map", "emitter", "blended", "cut-out",
         "map-blend", "green-glass", "velvet", "car-paint", "coat-normal-map", "specular", "map-transform"]


def beer_absorption(material):
    # The exporter writes the absorption node's color and 1 / density as the glTF volume's
    # attenuation color and distance, which glTF reads by Beer's law: light keeps
    # color^(d / distance). Cycles' node absorbs density (1 - color) a unit of length instead.
    # For the render, the node is set to absorb what the exported file says.
    for node in material.node_tree.nodes:
        if isinstance(node, bpy.types.ShaderNodeVolumeAbsorption):
            color = node.inputs["Color"].default_value
            density = node.inputs["Density"].default_value
            sigma = [-math.log(max(c, 1e-6)) * density for c in color[:3]]
            top = max(sigma)
            node.inputs["Density"].default_value = top
            node.inputs["Color"].default_value = (*[1 - s / top for s in sigma], 1)


def decoded_for_render(material):
    # glTF decodes an sRGB map to linear light before it filters it; Cycles filters an 8-bit
    # sRGB image's encoded values and decodes after. For the render, each such map is
    # replaced by a float copy already in linear light, which Cycles filters as glTF does.
    for node in material.node_tree.nodes:
        if not isinstance(node, bpy.types.ShaderNodeTexImage) or node.image is None:
            continue
        image = node.image
        if image.colorspace_settings.name != "sRGB" or image.is_float or node.outputs["Alpha"].is_linked:
            continue  # a map whose alpha is used keeps its own image: Blender's float images hold premultiplied alpha
        width, height = image.size
        rgba = np.empty(width * height * 4, np.float32)
        image.pixels.foreach_get(rgba)
        rgba = rgba.reshape(-1, 4)
        c = rgba[:, :3]
        rgba[:, :3] = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
        linear = bpy.data.images.new(image.name + " (linear)", width, height, alpha=True, float_buffer=True)
        linear.colorspace_settings.name = "Linear"
        linear.alpha_mode = image.alpha_mode
        linear.pixels.foreach_set(rgba.ravel())
        node.image = linear


def save_linear(scene, path):
    # The render's own light, before the view transform clips it: written as OpenEXR (which
    # keeps it linear, its alpha premultiplied), read back and kept as an array of rows from
    # the top, red, green, blue and alpha.
    settings = scene.render.image_settings
    settings.file_format, settings.color_depth = "OPEN_EXR", "32"
    exr = path[:-4] + ".exr"
    bpy.data.images["Render Result"].save_render(exr, scene=scene)
    settings.file_format, settings.color_depth = "PNG", "8"
    image = bpy.data.images.load(exr)
    width, height = image.size
    pixels = np.empty(width * height * 4, np.float32)
    image.pixels.foreach_get(pixels)
    bpy.data.images.remove(image)
    os.remove(exr)
    np.save(path, np.flipud(pixels.reshape(height, width, 4)))


def main():
    out, wanted = out_folder()
    names = wanted or NAMES
    scene, sphere = lay_out_scene()
    for name in names:
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        material = build(name, folder)
        sphere.data.materials.clear()
        sphere.data.materials.append(material)
        bpy.ops.object.select_all(action="DESELECT")
        sphere.select_set(True)
        bpy.context.view_layer.objects.active = sphere
        bpy.ops.export_scene.gltf(filepath=os.path.join(folder, name + ".gltf"), export_format="GLTF_SEPARATE",
                                  use_selection=True, export_materials="EXPORT", export_cameras=False,
                                  export_lights=False, export_apply=False)
        beer_absorption(material)
        decoded_for_render(material)
        scene.render.filepath = os.path.join(folder, "cycles.png")
        bpy.ops.render.render(write_still=True)
        save_linear(scene, os.path.join(folder, "cycles-linear.npy"))
        print("materials.py: rendered", name, flush=True)


if __name__ == "__main__":
    main()

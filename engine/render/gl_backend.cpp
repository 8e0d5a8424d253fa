/*
 * Draws planned frames with OpenGL 3.3. Draw uploads the strip and instance data, renders the
 * shadow map if one is wanted, walks the plan's batches in order and, when the frame is smaller
 * than the window, scales the picture up at the end. Shader programs for meshes and GPU copies of
 * meshes are made at first use and kept in caches. The instance buffer follows the member order of
 * the draw plan, so planning must come before drawing. GL state is shared between the draw
 * methods, which set the blending, depth writing and culling they need before they draw. All of it
 * needs a current context.
 */
#include "engine/render/gl_backend.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/log.h"
#include "engine/render/mesh.h"

namespace engine {

namespace {

// Lighting, fog and colour are shared by the mesh and world-strip programs.
constexpr const char* kFogAndLight = R"(
uniform int uFogMode;
uniform vec4 uFogColor;
uniform vec3 uFogParams;  // start, end, density
uniform vec3 uCameraPos;
vec3 ApplyFog(vec3 c, vec3 world) {
  if (uFogMode == 0) return c;
  float d = distance(world, uCameraPos);
  float f = 1.0;
  if (uFogMode == 1) {
    float span = uFogParams.y - uFogParams.x;
    f = span > 0.0 ? clamp((uFogParams.y - d) / span, 0.0, 1.0) : (d < uFogParams.x ? 1.0 : 0.0);
  } else if (uFogMode == 2) {
    f = clamp(exp(-uFogParams.z * d), 0.0, 1.0);
  } else {
    float x = uFogParams.z * d;
    f = clamp(exp(-x * x), 0.0, 1.0);
  }
  return mix(uFogColor.rgb, c, f);
}
)";

// Meshes are drawn instanced: each instance brings its model matrix, normal matrix and colour.
constexpr const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec3 aNormal0;
layout(location = 8) in vec3 aNormal1;
layout(location = 9) in vec3 aNormal2;
layout(location = 10) in vec4 aTint;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out vec3 vUnit;         // the mesh's own position (a built-in box spans -0.5..0.5)
out vec3 vLocal;        // the same in metres: scaled as the object is
out vec3 vLocalNormal;  // the mesh's own normal
void main() {
  vec4 world = mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPos, 1.0);
  vWorld = world.xyz;
  vNormal = mat3(aNormal0, aNormal1, aNormal2) * aNormal;
  vColor = aTint * aColor;
  vUnit = aPos;
  vLocal = aPos * vec3(length(aModel0.xyz), length(aModel1.xyz), length(aModel2.xyz));
  vLocalNormal = aNormal;
  gl_Position = uViewProj * world;
}
)";

// MeshProgram inserts the constants kSurface and kShadowMode right after the first line, because
// GLSL wants the version directive before everything else. The fog, shadow and detail pieces
// follow this head; they use the inputs and uniforms declared here, so the order of the pieces
// matters.
constexpr const char* kMeshFragmentHead = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec3 vUnit;
in vec3 vLocal;
in vec3 vLocalNormal;
uniform int uLit;
uniform int uFog;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uAmbientGround;
out vec4 fragColor;
)";
// How much sun reaches a point: 1 in full sun, towards 0 in shadow. kShadowMode 2 reads the
// shadow map, fading out towards the shadow distance; mode 1 darkens up-facing surfaces under the
// blob casters' footprints.
constexpr const char* kShadow = R"(
uniform sampler2DShadow uShadowMap;
uniform mat4 uShadowViewProj;
uniform float uShadowDistance;
uniform vec4 uBlobs[16];  // kMaxBlobShadows
uniform int uBlobCount;
// Shadows keep some of the sun: the bright look wants them light.
const float kShadowStrength = 0.7;
float ShadowFactor(vec3 world, vec3 normal) {
  if (kShadowMode == 2) {
    float fade = clamp((distance(world, uCameraPos) - uShadowDistance * 0.8) / (uShadowDistance * 0.2), 0.0, 1.0);
    if (fade >= 1.0) return 1.0;
    float texel = 1.0 / float(textureSize(uShadowMap, 0).x);
    vec4 p = uShadowViewProj * vec4(world + normal * (texel * 60.0), 1.0);
    vec3 s = p.xyz * 0.5 + 0.5;
    if (s.x <= 0.0 || s.x >= 1.0 || s.y <= 0.0 || s.y >= 1.0 || s.z >= 1.0) return 1.0;
    // One tap: the comparison filters the four texels around it.
    float lit = 4.0 * texture(uShadowMap, s);
    return mix(1.0 - kShadowStrength * (1.0 - lit * 0.25), 1.0, fade);
  }
  if (kShadowMode == 1 && normal.y > 0.3) {
    float shade = 1.0;
    for (int i = 0; i < uBlobCount; ++i) {
      vec4 b = uBlobs[i];
      float h = b.y - world.y;
      if (h < -0.25 || h > 4.0) continue;
      float d = length(world.xz - b.xz) / max(b.w, 0.01);
      float up = clamp(h / 4.0, 0.0, 1.0);
      float k = (1.0 - smoothstep(0.45, 1.1, d)) * (1.0 - up * up);
      shade = min(shade, 1.0 - kShadowStrength * k);
    }
    return shade;
  }
  return 1.0;
}
)";

// Procedural surface detail: value noise over a hashed lattice, and patterns per kind of surface.
// World-space patterns suit the ground (it never moves); object-space ones move with their object.
constexpr const char* kSurfaceDetail = R"(
float Hash(vec3 p) {
  p = fract(p * 0.3183099 + vec3(0.71, 0.113, 0.419));
  p *= 17.0;
  return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}
float Noise(vec3 x) {
  vec3 i = floor(x);
  vec3 f = fract(x);
  f = f * f * (3.0 - 2.0 * f);
  return mix(mix(mix(Hash(i), Hash(i + vec3(1, 0, 0)), f.x),
                 mix(Hash(i + vec3(0, 1, 0)), Hash(i + vec3(1, 1, 0)), f.x), f.y),
             mix(mix(Hash(i + vec3(0, 0, 1)), Hash(i + vec3(1, 0, 1)), f.x),
                 mix(Hash(i + vec3(0, 1, 1)), Hash(i + vec3(1, 1, 1)), f.x), f.y), f.z);
}
// Metres from the nearest edge of a built-in box face, leaving out the axis the face looks along.
float EdgeDistance() {
  vec3 n = abs(vLocalNormal);
  vec3 scale = abs(vLocal) / max(abs(vUnit), vec3(1e-4));
  vec3 d = (0.5 - abs(vUnit)) * scale;
  if (n.x >= n.y && n.x >= n.z) return min(d.y, d.z);
  if (n.y >= n.z) return min(d.x, d.z);
  return min(d.x, d.y);
}
vec3 Detail(vec3 c) {
  vec3 w = vWorld;
  if (kSurface == 1) {  // asphalt: grain, worn patches, a few darker stains
    float grain = Noise(w * 9.0) - 0.5;
    float fleck = Hash(floor(w * 30.0)) - 0.5;
    float patch = Noise(w * 0.3) - 0.5;
    float stain = smoothstep(0.62, 0.8, Noise(w * 0.9 + 7.0));
    return c * (1.0 + grain * 0.12 + fleck * 0.04 + patch * 0.14 - stain * 0.08);
  }
  if (kSurface == 2) {  // grass: lighter and drier patches, blades
    float patch = Noise(w * 0.12);
    float tuft = Noise(w * 1.7) - 0.5;
    float blade = Noise(w * 7.0) - 0.5;
    vec3 dry = c * vec3(1.12, 1.07, 0.82);
    return mix(c, dry, smoothstep(0.55, 0.85, patch)) * (1.0 + tuft * 0.16 + blade * 0.1);
  }
  if (kSurface == 3) {  // dirt: blotches and grit
    float blotch = Noise(w * 0.6) - 0.5;
    float grit = Hash(floor(w * 16.0)) - 0.5;
    return c * (1.0 + blotch * 0.22 + grit * 0.12);
  }
  if (kSurface == 4 || kSurface == 5) {  // brick, cardboard: grain and darker edges, per object
    float edge = smoothstep(0.0, kSurface == 4 ? 0.035 : 0.05, EdgeDistance());
    float grain = kSurface == 4 ? Noise(vLocal * 22.0) - 0.5 : Noise(vLocal * vec3(40.0, 6.0, 40.0)) - 0.5;
    float tone = Hash(floor(w * 0.05 + 0.5)) - 0.5;
    return c * (0.82 + 0.18 * edge) * (1.0 + grain * 0.18 + tone * 0.06);
  }
  if (kSurface == 6) {  // plaster
    float patch = Noise(w * 1.3) - 0.5;
    float streak = Noise(vec3(w.x * 3.0, w.y * 0.4, w.z * 3.0)) - 0.5;
    return c * (1.0 + patch * 0.1 + streak * 0.08);
  }
  if (kSurface == 7) {  // roof tiles: rows along the height, a seam between tiles
    float row = fract(w.y / 0.22);
    float col = fract((w.x + w.z) / 0.3 + floor(w.y / 0.22) * 0.5);
    float seam = smoothstep(0.0, 0.12, row) * smoothstep(0.0, 0.08, col) * smoothstep(1.0, 0.92, col);
    return c * (0.78 + 0.22 * seam) * (1.0 + (Hash(floor(vec3(w.x + w.z, w.y, 0.0) / 0.3)) - 0.5) * 0.12);
  }
  if (kSurface == 8) {  // wood: grain along the height
    float grain = sin(vLocal.y * 9.0 + Noise(vLocal * vec3(6.0, 1.0, 6.0)) * 6.0) * 0.5;
    return c * (1.0 + grain * 0.14);
  }
  if (kSurface == 9) {  // leaves: clusters of light and shade
    float cluster = Noise(w * 1.6) - 0.5;
    float fleck = Hash(floor(w * 7.0)) - 0.5;
    return c * (1.0 + cluster * 0.35 + fleck * 0.12);
  }
  if (kSurface == 10) {  // metal: faint brushing
    return c * (1.0 + (Noise(vec3(w.x * 30.0, w.y * 2.0, w.z * 30.0)) - 0.5) * 0.08);
  }
  return c;
}
// Ambient light: the sky's above, the ground's below, mixed by the way the surface faces.
vec3 Hemisphere(vec3 n) { return mix(uAmbientGround, uAmbient, n.y * 0.5 + 0.5); }
)";
// Must come last, as it calls functions from the pieces before it. Light is added up as ambient
// plus sun and clamped before the fog is mixed in, so very bright surfaces still fade fully into
// the fog colour. Alpha passes through untouched.
constexpr const char* kMeshFragmentBody = R"(
void main() {
  vec4 c = vColor;
  if (uLit != 0) {
    vec3 n = normalize(vNormal);
    if (kSurface != 0) c.rgb = Detail(c.rgb);
    float diffuse = max(dot(n, -uLightDir), 0.0);
    // Faces turned from the sun get none of it: no shadow to look up.
    c.rgb *= Hemisphere(n) + uLightColor * (diffuse > 0.0 ? diffuse * ShadowFactor(vWorld, n) : 0.0);
  }
  c.rgb = clamp(c.rgb, 0.0, 1.0);
  if (uFog != 0) c.rgb = ApplyFog(c.rgb, vWorld);
  fragColor = c;
}
)";

// The shadow map: depth only, seen from the sun.
constexpr const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPos, 1.0)); }
)";
// Empty on purpose: the depth is written by the fixed part of the pipeline, and the shadow
// framebuffer has no colour attachment to write to.
constexpr const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

// Strip vertices are already in world space, so there is no model matrix and the position doubles
// as the input for the fog.
constexpr const char* kStripVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec4 vColor;
void main() {
  vWorld = aPos;
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";
constexpr const char* kStripFragmentHead = R"(#version 330 core
in vec3 vWorld;
in vec4 vColor;
out vec4 fragColor;
)";
// Fog changes the colour but not the alpha, so a faded strip keeps its own transparency.
constexpr const char* kStripFragmentBody = R"(
void main() { fragColor = vec4(ApplyFog(vColor.rgb, vWorld), vColor.a); }
)";

// The sky: a full-screen triangle; each pixel's view ray picks its place in the gradient.
constexpr const char* kSkyVertex = R"(#version 330 core
out vec2 vNdc;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  vNdc = p;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";
constexpr const char* kSkyFragment = R"(#version 330 core
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec4 uTop;
uniform vec4 uHorizon;
out vec4 fragColor;
void main() {
  vec4 a = uInvViewProj * vec4(vNdc, -1.0, 1.0);
  vec4 b = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
  // Eased so the horizon's colour holds low and the top's fills the upper sky, as a real sky's
  // does; below the horizon the sky stays the horizon's colour, which the far fog also takes.
  float t = clamp(dir.y, 0.0, 1.0);
  t = 1.0 - pow(1.0 - t, 2.2);
  fragColor = mix(uHorizon, uTop, t);
}
)";

// Maps pixels to clip space: with a width of 540, x = 0 gives -1, 270 gives 0 and 540 gives 1. The
// y axis is not flipped, so UI vertices are measured from the bottom of the screen.
constexpr const char* kUiVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";
// The texture is multiplied by the vertex colour. Plain coloured quads therefore use the white
// texture and need no program of their own.
constexpr const char* kUiFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = texture(uTexture, vUv) * vColor; }
)";

// Returns 0 on failure, which is never a valid shader name, with the driver's message in the error
// text. The failed shader is deleted here, so the caller has nothing to clean up.
GLuint Compile(GLenum type, const std::string& source, std::string& error) {
  GLuint s = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string("shader does not compile: ") + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Builds a program from two sources and returns 0 with the reason in the error text if a stage
// fails. Whatever was made up to that point is deleted on the way out.
GLuint Link(const std::string& vertex, const std::string& fragment, std::string& error) {
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex, error);
  if (!vs) return 0;
  GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment, error);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // Deleting an attached shader merely marks it: GL keeps it until the program goes, so the caller
  // has just the program to look after.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    error = std::string("shader program does not link: ") + log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// Inverse of a general 4x4 matrix (cofactors); identity when it is singular.
Matrix4x4 Inverse(const Matrix4x4& mat) {
  const float* m = mat.m;
  // Holds the adjugate, the cofactors already transposed, so dividing by the determinant completes
  // the inverse. Row-major or column-major makes no difference here, as inverting and transposing
  // can be swapped.
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Reuses the cofactors from above instead of computing the determinant separately, so this line
  // depends on entries 0, 4, 8 and 12 being right.
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  Matrix4x4 out;
  // Catches exactly zero, where the division would produce infinities. Nearly singular matrices
  // still go through and give large values.
  if (det == 0.0f) return out;
  for (int i = 0; i < 16; ++i) out.m[i] = inv[i] / det;
  return out;
}

// Uniform locations looked up once; names are always string literals, so their address is the key.
struct Program {
  GLuint id = 0;
  // Starts at 0, while the frame counter is already 1 when the first mesh is drawn. A new program
  // is therefore out of date at its first use and gets its uniforms set.
  std::uint64_t frame = 0;  // the frame its per-frame uniforms were last set in
  bool failed = false;      // did not link; not tried again
  std::unordered_map<const char*, GLint> uniforms;
  // A uniform that the program lacks, or that was optimised away, gets location -1. That is stored
  // like the others, and GL ignores writes to it, so callers may set uniforms that a certain
  // variant does not use.
  GLint U(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    return uniforms.emplace(name, glGetUniformLocation(id, name)).first->second;
  }
};

// Owns the GL objects for textures, meshes, programs and render targets. The calls that create,
// use or delete them need the same context to be current, the destructor included.
class GlRenderBackend : public RenderBackend {
 public:
  // Also runs when Init gave up half way. That works because GL ignores the name 0 when deleting
  // buffers and vertex arrays, and the programs are checked first.
  ~GlRenderBackend() override {
    for (auto& [mesh, gpu] : meshes_) Free(gpu);
    for (GLuint t : textures_) glDeleteTextures(1, &t);
    for (auto& modes : meshes3d_)
      for (Program& p : modes)
        if (p.id) glDeleteProgram(p.id);
    for (Program* p : {&depth_, &strip_, &sky_, &ui_})
      if (p->id) glDeleteProgram(p->id);
    GLuint buffers[] = {stripVbo_, uiVbo_, instanceVbo_};
    glDeleteBuffers(3, buffers);
    FreeShadowMap();
    GLuint arrays[] = {stripVao_, uiVao_, emptyVao_};
    glDeleteVertexArrays(3, arrays);
    FreeTarget();
  }

  // Links the simplest mesh program at once, so that a driver which cannot compile the mesh
  // shaders is found at start-up. The other variants wait for their first use, when a failure
  // costs just the meshes that need them.
  bool Init(std::string& error) {
    if (!MeshProgram(Surface::Plain, 0, &error)) return false;
    depth_.id = Link(kDepthVertex, kDepthFragment, error);
    if (!depth_.id) return false;
    strip_.id = Link(kStripVertex, std::string(kStripFragmentHead) + kFogAndLight + kStripFragmentBody, error);
    if (!strip_.id) return false;
    sky_.id = Link(kSkyVertex, kSkyFragment, error);
    if (!sky_.id) return false;
    ui_.id = Link(kUiVertex, kUiFragment, error);
    if (!ui_.id) return false;

    glGenVertexArrays(1, &stripVao_);
    glGenBuffers(1, &stripVbo_);
    // The vertex array must be bound before the attributes are described, and the buffer before
    // each pointer call, because the pointer call records whichever buffer is bound at that
    // moment. Later frames refill the same buffer, so this layout is set once.
    glBindVertexArray(stripVao_);
    glBindBuffer(GL_ARRAY_BUFFER, stripVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(WorldVertex), reinterpret_cast<void*>(offsetof(WorldVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(WorldVertex), reinterpret_cast<void*>(offsetof(WorldVertex, color)));

    glGenVertexArrays(1, &uiVao_);
    glGenBuffers(1, &uiVbo_);
    glBindVertexArray(uiVao_);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(offsetof(UiVertex, color)));

    // The sky has no vertex attributes, but the core profile still refuses to draw without a bound
    // vertex array, so an empty one is kept for it.
    glGenVertexArrays(1, &emptyVao_);
    glBindVertexArray(0);
    glGenBuffers(1, &instanceVbo_);

    const std::uint8_t white[4] = {255, 255, 255, 255};
    white_ = MakeTexture(1, 1, white);
    // GL holds an error until it is read, so one check at the end covers all the set-up calls
    // above.
    GLenum e = glGetError();
    if (e != GL_NO_ERROR) {
      error = "OpenGL error " + std::to_string(e) + " while setting up the renderer";
      return false;
    }
    return true;
  }

  const char* name() const override { return "opengl"; }

  // Ids are positions in the list plus one: the first texture gets 1. This leaves 0 free to mean
  // no texture, which DrawUi answers with white.
  TextureId CreateTexture(int width, int height, const std::uint8_t* rgba) override {
    GLuint t = MakeTexture(width, height, rgba);
    textures_.push_back(t);
    return static_cast<TextureId>(textures_.size());
  }

  // Unknown ids are ignored. The storage is specified anew, so the size may differ from before,
  // while the id that callers hold stays the same.
  void UpdateTexture(TextureId id, int width, int height, const std::uint8_t* rgba) override {
    if (id == 0 || id > textures_.size()) return;
    glBindTexture(GL_TEXTURE_2D, textures_[id - 1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  }

  // Renders one planned frame. The order is fixed: pick the target, clear it, upload the shared
  // buffers, render the shadow map, walk the batches, scale up. A frame without a camera skips the
  // strip and instance uploads and the shadow pass.
  void Draw(const FrameData& f) override {
    // An output size of 0 means the frame goes straight to the window. A 270 x 585 frame for a 540
    // x 1170 window is scaled, while equal sizes avoid the extra target and the copy.
    const bool scaled = f.outputWidth > 0 && f.outputHeight > 0 && (f.outputWidth != f.width || f.outputHeight != f.height);
    // Without a target the frame is given up; BindTarget has already logged the reason.
    if (scaled && !BindTarget(f.width, f.height)) return;
    if (!scaled) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Remembered for ReadPixels, which may be called after this method has returned and must know
    // where the picture is.
    readFromTarget_ = scaled;
    glViewport(0, 0, f.width, f.height);
    // Clearing obeys both the scissor rectangle and the depth mask. The strips, the sky and the UI
    // leave depth writing off, so without these two lines the old depth values could survive into
    // the new frame.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(f.clearColor.r, f.clearColor.g, f.clearColor.b, f.clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Matrix4x4 viewProj = f.projection * f.view;

    const DrawPlan& plan = f.plan;
    if (f.hasCamera) {
      UploadStrips(f);
      // Must come before the shadow pass, which reads its casters from the same instance buffer.
      UploadInstances(f);
    }
    // False when the map could not be made; the meshes then use the program without shadows
    // instead of reading a map that is not there.
    const bool shadowMap = f.hasCamera && f.shadows == ShadowKind::Map && DrawShadowMap(f);
    if (shadowMap) {
      // Back to the frame's own target.
      if (scaled)
        BindTarget(f.width, f.height);
      else
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glViewport(0, 0, f.width, f.height);
    }
    // Makes the per-frame uniforms of the mesh programs out of date, so each one sets them again
    // at its first draw in this frame.
    ++frames_;
    bool uiUploaded = false;
    // The sky goes after the opaque meshes, behind them in depth: only the pixels they leave
    // open pay for its gradient, instead of every pixel once for the sky and again for the ground.
    const DrawCommand* sky = nullptr;
    // Clears the pointer after drawing, so the calls in the loop and after it draw a pending sky
    // once.
    auto drawSky = [&] {
      if (sky) DrawSky(*sky, viewProj);
      sky = nullptr;
    };
    for (const DrawBatch& b : plan.main) {
      const DrawCommand& c = f.commands[b.command];
      // Whatever blends with the picture needs the sky behind it first. A plan of sky, opaque
      // mesh, transparent mesh is thus drawn as opaque mesh, sky, transparent mesh.
      if (c.kind != DrawKind::Sky && !(c.kind == DrawKind::Mesh && c.pass != DrawPass::Transparent)) drawSky();
      switch (c.kind) {
        case DrawKind::Sky: sky = &c; break;
        case DrawKind::Mesh: DrawMesh(c, b, f, viewProj, shadowMap); break;
        case DrawKind::WorldStrip: DrawStrip(b, f, viewProj); break;
        case DrawKind::UiQuads:
          // All UI vertices go up together at the first UI batch. Later batches pick their part by
          // offset, and a frame without UI uploads nothing.
          if (!uiUploaded) {
            glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(f.uiVertices.size() * sizeof(UiVertex)),
                         f.uiVertices.data(), GL_STREAM_DRAW);
            uiUploaded = true;
          }
          DrawUi(c, b, f);
          break;
      }
    }
    // Covers frames where nothing but opaque meshes followed the sky, so nothing in the loop
    // caused it to be drawn.
    drawSky();
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);  // whoever draws next (a debug overlay) starts unclipped
    if (scaled) {
      // Shown scaled up to the window; the render-size picture stays in the target for ReadPixels.
      glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, f.width, f.height, 0, 0, f.outputWidth, f.outputHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Hands the frame to the driver: without a buffer swap (offscreen runs) it would otherwise
    // keep queueing every frame's commands and buffers, and memory would grow with play.
    glFlush();
    // Looking through the whole cache is not worth doing each frame. Buffers of a destroyed mesh
    // may therefore stay for up to 300 frames.
    if (frames_ % 300 == 0) PurgeDeadMeshes();
  }

  void Finish() override { glFinish(); }

  // Reads the last drawn picture as RGBA rows, top row first. For a scaled frame that is the
  // picture at render size, so the width and height should be the render size and not the
  // window's.
  bool ReadPixels(int width, int height, std::vector<std::uint8_t>& rgba) override {
    if (width <= 0 || height <= 0) return false;
    std::size_t row = static_cast<std::size_t>(width) * 4;
    rgba.resize(row * static_cast<std::size_t>(height));
    // Rows are packed without padding, which matches the row length computed above.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (readFromTarget_) glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.fbo);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (readFromTarget_) glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return false;
    // GL counts rows from the bottom; pictures count them from the top.
    for (int y = 0; y < height / 2; ++y)
      std::swap_ranges(rgba.begin() + static_cast<std::ptrdiff_t>(row * y),
                       rgba.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)),
                       rgba.begin() + static_cast<std::ptrdiff_t>(row * (height - 1 - y)));
    return true;
  }

 private:
  // The off-screen picture of a frame rendered below the window size.
  struct Target {
    GLuint fbo = 0, color = 0, depth = 0;
    int width = 0, height = 0;
  };

  // Binds the off-screen target and makes a new one when the size has changed. On failure the
  // window's framebuffer is bound again, nothing is kept, and the next frame tries once more.
  bool BindTarget(int width, int height) {
    if (target_.fbo && target_.width == width && target_.height == height) {
      glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
      return true;
    }
    FreeTarget();
    glGenFramebuffers(1, &target_.fbo);
    glGenRenderbuffers(1, &target_.color);
    glGenRenderbuffers(1, &target_.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, target_.color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, target_.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target_.color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target_.depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      log::Error("Renderer: cannot render at " + std::to_string(width) + " x " + std::to_string(height));
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      FreeTarget();
      return false;
    }
    // The size is stored after the completeness check has passed, so the shortcut at the top
    // matches finished targets alone.
    target_.width = width;
    target_.height = height;
    return true;
  }

  void FreeTarget() {
    if (target_.fbo) glDeleteFramebuffers(1, &target_.fbo);
    GLuint rbs[] = {target_.color, target_.depth};
    if (target_.color || target_.depth) glDeleteRenderbuffers(2, rbs);
    // Resets names and size together. A later BindTarget then sees no target, and a second call to
    // this method does nothing.
    target_ = {};
  }

  // The GPU copy of one mesh. The handle tells whether the mesh is still alive, and the version
  // which state of it was uploaded. When valid is false, that version was rejected, and the entry
  // is kept so that it is not tried again.
  struct GpuMesh {
    Handle<Mesh> mesh;
    std::uint32_t version = 0;
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
    bool valid = false;
  };

  GLuint MakeTexture(int width, int height, const std::uint8_t* rgba) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // No mipmaps are made, and GL's default minifying filter would ask for them and treat the
    // texture as incomplete. Setting the filter is therefore required, not just a matter of looks.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    // Clamping keeps the linear filter from mixing in texels of the opposite edge at the border.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
  }

  static void Free(GpuMesh& g) {
    if (g.vbo) glDeleteBuffers(1, &g.vbo);
    if (g.ibo) glDeleteBuffers(1, &g.ibo);
    if (g.vao) glDeleteVertexArrays(1, &g.vao);
    // Back to the default state, so the entry can be filled again or freed twice without touching
    // names that GL may have handed out anew.
    g = {};
  }

  void PurgeDeadMeshes() {
    for (auto it = meshes_.begin(); it != meshes_.end();) {
      if (!it->second.mesh) {
        Free(it->second);
        // Erasing returns the next entry, so the iterator is advanced in the other branch alone.
        it = meshes_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Returns the mesh's GPU copy, uploading it when it is new or its version has changed, or null
  // when the mesh is not drawable. The pointer refers into the map; adding further meshes does not
  // move its entries, but a purge may remove them.
  GpuMesh* Upload(const Mesh& mesh) {
    GpuMesh& g = meshes_[&mesh];
    // A dead handle here means a new mesh now sits at a freed one's address.
    if (g.mesh.get() == &mesh && g.version == mesh.version()) return g.valid ? &g : nullptr;
    Free(g);
    // Handle and version are stored before the mesh is checked. A broken mesh is then logged once
    // per version, and later calls leave through the early return with null.
    g.mesh = Handle<Mesh>(const_cast<Mesh*>(&mesh));
    g.version = mesh.version();
    std::string why;
    if (!mesh.IsValid(&why)) {
      log::Error("Renderer: a mesh is not drawn: " + why);
      return nullptr;
    }
    using Vertex = StagingVertex;
    staging_.clear();
    for (std::size_t i = 0; i < mesh.positions.size(); ++i)
      staging_.push_back({mesh.positions[i], mesh.normals[i], mesh.colors.empty() ? Color::white() : mesh.colors[i]});
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(staging_.size() * sizeof(Vertex)), staging_.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, p)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, n)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, c)));
    // The index buffer binding is part of the vertex array's state, so it is made while that array
    // is bound, and the array is released before anything else can rebind it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
                 mesh.indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    g.count = static_cast<GLsizei>(mesh.indices.size());
    g.valid = true;
    return &g;
  }

  // Sets what the mesh and strip programs have in common. The program has to be in use already,
  // since glUniform writes to the current one.
  void SetSceneUniforms(Program& p, const FrameData& f, const Matrix4x4& viewProj) {
    glUniformMatrix4fv(p.U("uViewProj"), 1, GL_FALSE, viewProj.m);
    glUniform1i(p.U("uFogMode"), f.fogMode);
    glUniform4f(p.U("uFogColor"), f.fogColor.r, f.fogColor.g, f.fogColor.b, f.fogColor.a);
    glUniform3f(p.U("uFogParams"), f.fogStart, f.fogEnd, f.fogDensity);
    glUniform3f(p.U("uCameraPos"), f.cameraPosition.x, f.cameraPosition.y, f.cameraPosition.z);
  }

  void Blending(bool on) {
    if (on) {
      glEnable(GL_BLEND);
      // Colour and alpha use different factors. Half-transparent paint over an opaque pixel gives
      // the alpha 0.5 + 1 * 0.5 = 1; with the colour factors it would drop to 0.5 * 0.5 + 1 * 0.5
      // = 0.75 and leave holes in a picture read back with its alpha.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
  }

  void DrawSky(const DrawCommand& c, const Matrix4x4& viewProj) {
    // At the far plane: it shows only where nothing nearer was drawn.
    glEnable(GL_DEPTH_TEST);
    // The sky's depth equals the value of a cleared depth buffer, so a strict less-than test would
    // reject it everywhere.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    Blending(false);
    glUseProgram(sky_.id);
    // Inverted once on the CPU per sky, instead of for each pixel in the shader.
    Matrix4x4 inv = Inverse(viewProj);
    glUniformMatrix4fv(sky_.U("uInvViewProj"), 1, GL_FALSE, inv.m);
    // The command's second colour is the top of the sky and its first one the horizon.
    glUniform4f(sky_.U("uTop"), c.color2.r, c.color2.g, c.color2.b, c.color2.a);
    glUniform4f(sky_.U("uHorizon"), c.color.r, c.color.g, c.color.b, c.color.a);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

  // Points the mesh's instance attributes at `first` instances into the instance buffer.
  void BindInstances(std::uint32_t first, bool withLook) {
    // Expects the mesh's vertex array to be bound, as the pointers are stored in it. They are set
    // again for each batch because GL 3.3 has no draw call with a starting instance: batch 3 * 116
    // bytes into the buffer simply means pointers that begin at 348.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    auto at = [&](std::size_t offset) {
      return reinterpret_cast<void*>(static_cast<std::size_t>(first) * sizeof(Instance) + offset);
    };
    for (GLuint k = 0; k < 4; ++k) {
      glEnableVertexAttribArray(3 + k);
      glVertexAttribPointer(3 + k, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, model) + k * 16));
      // A divisor of 1 advances the attribute once per instance instead of once per vertex. A
      // matrix takes four attribute slots, one for each column.
      glVertexAttribDivisor(3 + k, 1);
    }
    // The depth program reads nothing but the model matrix, so the shadow pass stops here.
    if (!withLook) return;
    for (GLuint k = 0; k < 3; ++k) {
      glEnableVertexAttribArray(7 + k);
      glVertexAttribPointer(7 + k, 3, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, normal) + k * 12));
      glVertexAttribDivisor(7 + k, 1);
    }
    glEnableVertexAttribArray(10);
    glVertexAttribPointer(10, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, color)));
    glVertexAttribDivisor(10, 1);
  }

  // The mesh program for a kind of surface and a shadow mode (0 none, 1 blobs, 2 the map), linked
  // at its first use. Each holds only its own detail and shadow code: the software rasteriser
  // runs every branch of a shader for every pixel, so one program for all would pay for all.
  Program* MeshProgram(Surface surface, int shadowMode, std::string* error) {
    const auto kind = static_cast<std::size_t>(surface);
    // The pair is used as an array index below, so values outside the table are turned away first.
    if (kind >= kSurfaceKinds || shadowMode < 0 || shadowMode >= kShadowModes) return nullptr;
    Program& p = meshes3d_[kind][static_cast<std::size_t>(shadowMode)];
    // A program that failed once is not compiled again; otherwise a broken variant would cost a
    // compile and a log line at each draw.
    if (p.id || p.failed) return p.id ? &p : nullptr;
    std::string head = kMeshFragmentHead;
    // The constants go in behind the first line break, that is, directly after the version line.
    // As they are compile-time constants, the compiler can drop the branches for other surfaces
    // and shadow modes.
    head.insert(head.find('\n') + 1, "const int kSurface = " + std::to_string(kind) +
                                         ";  // engine::Surface; 0 plain\nconst int kShadowMode = " +
                                         std::to_string(shadowMode) + ";\n");
    std::string why;
    p.id = Link(kMeshVertex, head + kFogAndLight + kShadow + kSurfaceDetail + kMeshFragmentBody, why);
    if (!p.id) {
      p.failed = true;
      log::Error("Renderer: meshes of surface " + std::to_string(kind) + " are not drawn: " + why);
      if (error) *error = why;
      return nullptr;
    }
    return &p;
  }

  void DrawMesh(const DrawCommand& c, const DrawBatch& b, const FrameData& f, const Matrix4x4& viewProj,
                bool shadowMap) {
    // A null mesh or an empty batch draws nothing, and a mesh that Upload rejects is skipped below
    // in the same way.
    if (!c.mesh || b.count == 0) return;
    GpuMesh* g = Upload(*c.mesh);
    if (!g) return;
    bool transparent = c.pass == DrawPass::Transparent;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Transparent meshes are tested against the depth buffer but do not write to it, so they
    // cannot hide what is blended behind or after them.
    glDepthMask(transparent ? GL_FALSE : GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);  // the engine's front faces are clockwise
    Blending(transparent);
    // When the map was asked for but could not be made, shadowMap is false and the mode falls to
    // 0, so the mesh is lit without shadows.
    const int mode = f.shadows == ShadowKind::Blobs ? 1 : shadowMap ? 2 : 0;
    // With surface detail switched off, all meshes share the Plain variant of the current shadow
    // mode.
    Program* program = MeshProgram(f.surfaceDetail ? c.surface : Surface::Plain, mode, nullptr);
    if (!program) return;
    Program& p = *program;
    glUseProgram(p.id);
    // Batches often share a program, so the scene values are sent once per program and frame.
    // Values that differ between batches must stay outside this block.
    if (p.frame != frames_) {
      // The same for every mesh of the frame.
      p.frame = frames_;
      SetSceneUniforms(p, f, viewProj);
      glUniform3f(p.U("uLightDir"), f.lightDirection.x, f.lightDirection.y, f.lightDirection.z);
      glUniform3f(p.U("uLightColor"), f.lightColor.r, f.lightColor.g, f.lightColor.b);
      glUniform3f(p.U("uAmbient"), f.ambient.r, f.ambient.g, f.ambient.b);
      glUniform3f(p.U("uAmbientGround"), f.ambientGround.r, f.ambientGround.g, f.ambientGround.b);
      // The shadow map sits on texture unit 1 and the UI texture on unit 0. The active unit is set
      // back to 0 afterwards, so that later texture calls do not replace the shadow map's binding.
      glUniform1i(p.U("uShadowMap"), 1);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, shadowMap ? shadow_.depth : 0);
      glActiveTexture(GL_TEXTURE0);
      glUniformMatrix4fv(p.U("uShadowViewProj"), 1, GL_FALSE, f.shadowViewProj.m);
      // The shader divides by a fifth of this distance, so a lower bound of 1 keeps it from
      // dividing by zero.
      glUniform1f(p.U("uShadowDistance"), std::max(1.0f, f.shadowDistance));
      blobData_.clear();
      // The shader's array has a fixed size, and blobs beyond it are left out in list order. Each
      // blob takes four floats: its base position, then its radius.
      for (std::size_t i = 0; i < f.blobs.size() && i < kMaxBlobShadows; ++i) {
        const BlobShadow& blob = f.blobs[i];
        for (float v : {blob.base.x, blob.base.y, blob.base.z, blob.radius}) blobData_.push_back(v);
      }
      glUniform1i(p.U("uBlobCount"), static_cast<GLint>(blobData_.size() / 4));
      // The count of 0 is still sent, which ends the shader's loop at once, but there is no array
      // to upload.
      if (!blobData_.empty())
        glUniform4fv(p.U("uBlobs"), static_cast<GLsizei>(blobData_.size() / 4), blobData_.data());
    }
    // Set for each batch, since lit and unlit meshes can share one program within a frame.
    glUniform1i(p.U("uLit"), c.lit ? 1 : 0);
    glUniform1i(p.U("uFog"), c.fog ? 1 : 0);
    glBindVertexArray(g->vao);
    BindInstances(b.first, true);
    glDrawElementsInstanced(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(b.count));
  }

  // One instance per plan member (commands), then one per shadow member (casters).
  void UploadInstances(const FrameData& f) {
    // The members come first and the shadow casters after them, in exactly the order of the plan.
    // Batches find their instances by position alone, so skipping an entry here would shift all
    // those that follow.
    instances_.clear();
    auto add = [&](const Matrix4x4& model, const Matrix4x4& normal, Color color) {
      Instance in;
      std::copy(std::begin(model.m), std::end(model.m), in.model);
      for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) in.normal[col * 3 + row] = normal.at(row, col);
      in.color[0] = color.r, in.color[1] = color.g, in.color[2] = color.b, in.color[3] = color.a;
      instances_.push_back(in);
    };
    for (std::uint32_t i : f.plan.members) {
      const DrawCommand& c = f.commands[i];
      add(c.model, c.normalMatrix, c.color);
    }
    static const Matrix4x4 kIdentity;
    // The depth pass does not read normals or colours. Casters get neutral values so that both
    // passes can share one instance layout and one buffer.
    for (std::uint32_t i : f.plan.shadowMembers) add(f.shadowCasters[i].model, kIdentity, Color::white());
    if (instances_.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances_.size() * sizeof(Instance)), instances_.data(),
                 GL_STREAM_DRAW);
  }

  // Renders the casters' depth into the shadow map; false when there is none to read.
  bool DrawShadowMap(const FrameData& f) {
    // Keeps odd settings from asking for an empty or a huge texture: a size of 0 becomes 16 and
    // 20000 becomes 8192.
    const int size = std::clamp(f.shadowMapSize, 16, 8192);
    if (!BindShadowMap(size)) return false;
    glViewport(0, 0, size, size);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);  // planes and open shapes block the sun from both sides
    Blending(false);
    // Pushes the stored depth slightly away from the sun. Without it, rounding would make lit
    // surfaces fail the comparison against their own depth and show speckled shadows.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
    glUseProgram(depth_.id);
    glUniformMatrix4fv(depth_.U("uViewProj"), 1, GL_FALSE, f.shadowViewProj.m);
    // The casters' instances follow all the members in the buffer. With 10 members, a shadow batch
    // that starts at 2 reads from instance 12.
    const auto base = static_cast<std::uint32_t>(f.plan.members.size());
    for (const DrawBatch& b : f.plan.shadow) {
      // The mesh can be dereferenced without a check because PlanDraws leaves casters without a
      // mesh out of the shadow batches.
      GpuMesh* g = Upload(*f.shadowCasters[b.command].mesh);
      if (!g) continue;
      glBindVertexArray(g->vao);
      BindInstances(base + b.first, false);
      glDrawElementsInstanced(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(b.count));
    }
    // Switched off again because the mesh draws that follow do not set this state themselves.
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindVertexArray(0);
    return true;
  }

  // Binds the shadow framebuffer, making it anew when the size changes. It returns false when a
  // map of this size cannot be made, and the window's framebuffer is then bound.
  bool BindShadowMap(int size) {
    if (shadow_.fbo && shadow_.size == size) {
      glBindFramebuffer(GL_FRAMEBUFFER, shadow_.fbo);
      return true;
    }
    // Remembers the size that failed, so the attempt and its log line are not repeated each frame.
    // A different size is still tried.
    if (shadowFailed_ == size) return false;
    FreeShadowMap();
    glGenTextures(1, &shadow_.depth);
    glBindTexture(GL_TEXTURE_2D, shadow_.depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With the comparison mode on, a lookup returns how much of the sample passes the depth test
    // instead of the depth itself, which is what sampler2DShadow needs. Together with the linear
    // filter this softens the shadow's edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadow_.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_.depth, 0);
    // Only depth is attached, so drawing to and reading from colour buffers is switched off. These
    // settings belong to this framebuffer and do not affect the window's.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      log::Error("Renderer: no shadow map of " + std::to_string(size) + " texels; shadows are left out");
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      FreeShadowMap();
      // Stored after FreeShadowMap, which resets the map but leaves this field alone.
      shadowFailed_ = size;
      return false;
    }
    shadow_.size = size;
    return true;
  }

  void FreeShadowMap() {
    if (shadow_.fbo) glDeleteFramebuffers(1, &shadow_.fbo);
    if (shadow_.depth) glDeleteTextures(1, &shadow_.depth);
    // Clearing the struct also sets the size to 0, so a later bind cannot take the deleted map for
    // a usable one.
    shadow_ = {};
  }

  // Sends the vertices of all strips at once; the batches then pick their part by first and count.
  // Replacing the whole storage lets the driver keep the old data for draws that still need it.
  void UploadStrips(const FrameData& f) {
    glBindBuffer(GL_ARRAY_BUFFER, stripVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(f.worldVertices.size() * sizeof(WorldVertex)),
                 f.worldVertices.data(), GL_STREAM_DRAW);
  }

  // Strips are blended and tested against depth without writing it, so overlapping strips do not
  // cut each other out. Culling is off, so they can be seen from both sides.
  void DrawStrip(const DrawBatch& b, const FrameData& f, const Matrix4x4& viewProj) {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    Blending(true);
    glUseProgram(strip_.id);
    SetSceneUniforms(strip_, f, viewProj);
    glBindVertexArray(stripVao_);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
  }

  // UI is painted in batch order on top of the scene, without a depth test. Later batches cover
  // earlier ones, so the order in the plan decides what is in front.
  void DrawUi(const DrawCommand& c, const DrawBatch& b, const FrameData& f) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    Blending(true);
    if (c.clipped) {
      glEnable(GL_SCISSOR_TEST);
      // The scissor rectangle counts from the bottom left in pixels of the render size, the same
      // space as the UI vertices, so no conversion is needed.
      glScissor(c.clip.x, c.clip.y, c.clip.width, c.clip.height);
    } else {
      // An unclipped batch has to switch the test off, or it would inherit the rectangle of the
      // batch before it.
      glDisable(GL_SCISSOR_TEST);
    }
    glUseProgram(ui_.id);
    glUniform2f(ui_.U("uScreen"), static_cast<float>(f.width), static_cast<float>(f.height));
    glUniform1i(ui_.U("uTexture"), 0);
    glActiveTexture(GL_TEXTURE0);
    // Ids that are 0 or beyond the list fall back to white, so the quad appears in its plain
    // vertex colour instead of with a stale texture.
    GLuint t = c.texture == 0 || c.texture > textures_.size() ? white_ : textures_[c.texture - 1];
    glBindTexture(GL_TEXTURE_2D, t);
    glBindVertexArray(uiVao_);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
  }

  // What each instance of a mesh draw brings: column-major model and normal matrices, colour.
  struct Instance {
    // 16 + 9 + 4 = 29 floats, or 116 bytes without padding. BindInstances and the shader's
    // locations 3 to 10 describe the same layout, so a change here has to be made in all three
    // places.
    float model[16];
    float normal[9];
    float color[4];
  };
  struct ShadowMap {
    GLuint fbo = 0, depth = 0;
    int size = 0;
  };

  // Counts the kinds by the last enumerator. A surface added after Metal would fall outside the
  // table, and its meshes would not be drawn until this line names it.
  static constexpr std::size_t kSurfaceKinds = static_cast<std::size_t>(Surface::Metal) + 1;
  static constexpr int kShadowModes = 3;
  // One slot per surface and shadow mode, empty until MeshProgram fills it.
  Program meshes3d_[kSurfaceKinds][kShadowModes];
  Program depth_, strip_, sky_, ui_;
  GLuint stripVao_ = 0, stripVbo_ = 0, uiVao_ = 0, uiVbo_ = 0, emptyVao_ = 0, instanceVbo_ = 0;
  // Kept between frames, like the blob and staging lists, so that their memory is reused instead
  // of allocated again.
  std::vector<Instance> instances_;
  std::vector<float> blobData_;
  ShadowMap shadow_;
  int shadowFailed_ = 0;  // the size a shadow map could not be made at
  GLuint white_ = 0;
  std::vector<GLuint> textures_;  // TextureId n is textures_[n - 1]
  // Keyed by address, which a new mesh can take over from a destroyed one. Upload compares the
  // handle as well, and so notices the change.
  std::unordered_map<const Mesh*, GpuMesh> meshes_;
  struct StagingVertex {
    Vector3 p, n;
    Color c;
  };
  std::uint64_t frames_ = 0;
  std::vector<StagingVertex> staging_;
  Target target_;
  bool readFromTarget_ = false;
};

}  // namespace

// Returns a ready backend, or null with the reason in error if the caller passed one. The GL
// context must be made current before this call.
std::unique_ptr<RenderBackend> CreateGlRenderBackend(std::string* error) {
  std::string why;
  // Asked first because a missing context shows here as a null string, while the version check
  // after it needs a context to ask.
  const GLubyte* version = glGetString(GL_VERSION);
  if (!version) {
    why = "no OpenGL context is current";
  } else if (epoxy_gl_version() < 33) {
    why = std::string("OpenGL 3.3 is needed; the context offers ") + reinterpret_cast<const char*>(version);
  } else {
    auto backend = std::make_unique<GlRenderBackend>();
    // If Init fails, the half-built backend is destroyed at the end of this block and its message
    // is passed on below.
    if (backend->Init(why)) return backend;
  }
  if (error) *error = why;
  return nullptr;
}

}  // namespace engine

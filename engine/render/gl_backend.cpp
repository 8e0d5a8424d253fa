/*
 * Turns a frame's list of draw commands into OpenGL calls for sky, meshes, world-space strips and
 * UI, in the order of the list. The factory at the end checks the context and hands out a backend
 * only once its shaders, vertex layouts and white texture are built. Draw renders straight to the
 * window's framebuffer, or to an off-screen target that is then stretched over the window, and
 * remembers which, so that ReadPixels reads the same picture. Meshes are copied to the GPU on
 * first use and again when their version changes. The same GL context must be current for
 * creation, drawing and destruction.
 */
#include "engine/render/gl_backend.h"

#include <epoxy/gl.h>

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

// The normal is only rotated into world space here; the fragment stage normalizes it, since
// interpolation between vertices shortens it anyway. The world position is passed on for the fog
// distance.
constexpr const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
uniform mat4 uModel;
uniform mat4 uNormalMatrix;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
void main() {
  vec4 world = uModel * vec4(aPos, 1.0);
  vWorld = world.xyz;
  vNormal = mat3(uNormalMatrix) * aNormal;
  vColor = aColor;
  gl_Position = uViewProj * world;
}
)";

// Kept apart from the body so that the fog code can be put between them: GLSL wants #version
// first, and ApplyFog must be declared before main uses it.
constexpr const char* kMeshFragmentHead = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
uniform vec4 uColor;
uniform int uLit;
uniform int uFog;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
out vec4 fragColor;
)";
// uLightDir points the way the light travels, hence the minus: a face with normal (0, 0, -1) lit
// along (0, 0, 1) gets diffuse 1. The clamp comes before the fog, so a surface lit to 1.5 fades
// from 1.0 and does not shine through the fog. Alpha is left as it was.
constexpr const char* kMeshFragmentBody = R"(
void main() {
  vec4 c = uColor * vColor;
  if (uLit != 0) {
    float diffuse = max(dot(normalize(vNormal), -uLightDir), 0.0);
    c.rgb *= uAmbient + uLightColor * diffuse;
  }
  c.rgb = clamp(c.rgb, 0.0, 1.0);
  if (uFog != 0) c.rgb = ApplyFog(c.rgb, vWorld);
  fragColor = c;
}
)";

// Strip vertices are already in world space, so there is no model matrix, and aPos doubles as the
// fog position.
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
// The strip counterpart of the mesh head; the fog code follows it in the same way.
constexpr const char* kStripFragmentHead = R"(#version 330 core
in vec3 vWorld;
in vec4 vColor;
out vec4 fragColor;
)";
// Strips take no light. Fog changes their colour but not their alpha, so a faint strip stays as
// faint in fog.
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
// Unprojects the pixel at the near and far planes and takes the direction between the two points;
// the division by w is needed because the inverse projection leaves w other than 1. After
// normalizing, dir.y is the sine of the ray's elevation: 0 at the horizon, 0.5 at 30 degrees up, 1
// overhead. Rays below the horizon clamp to uHorizon.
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
  fragColor = mix(uHorizon, uTop, clamp(dir.y, 0.0, 1.0));
}
)";

// UI positions are in render pixels with the origin at the bottom left. On a screen 128 wide, x =
// 0 maps to -1, x = 64 to 0 and x = 128 to 1; y is not flipped, so it grows upwards.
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
// The texture is multiplied by the vertex colour, so with the 1x1 white texture bound the vertex
// colour comes out unchanged.
constexpr const char* kUiFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = texture(uTexture, vUv) * vColor; }
)";

// Returns 0 with `error` set when the source does not compile; the failed shader is already
// deleted then. On success the caller owns the shader.
GLuint Compile(GLenum type, const std::string& source, std::string& error) {
  GLuint s = glCreateShader(type);
  const char* text = source.c_str();
  // The null length array tells GL that the text ends at its terminating zero.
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

// Compiles both stages and joins them; 0 with `error` set when any step fails, with nothing left
// for the caller to free.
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
  // The shaders are still attached, so this only marks them: GL frees them together with the
  // program. Doing it before the status check covers both outcomes.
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
  // The entries below are the signed 3x3 cofactors, already transposed. The layout of the matrix
  // does not matter, because the inverse of a transpose is the transpose of the inverse.
  const float* m = mat.m;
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
  // Expands the determinant along m[0] to m[3], reusing the cofactors just computed for them.
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  Matrix4x4 out;
  if (det == 0.0f) return out;
  for (int i = 0; i < 16; ++i) out.m[i] = inv[i] / det;
  return out;
}

// Uniform locations looked up once; names are always string literals, so their address is the key.
struct Program {
  // 0 until Init has linked the program. It must be set before the first U call, because whatever
  // location that call finds is kept.
  GLuint id = 0;
  std::unordered_map<const char*, GLint> uniforms;
  // A uniform the program does not have gives -1, which is cached like any other location; the
  // glUniform calls silently ignore it. Locations differ between programs, so each one keeps its
  // own map.
  GLint U(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    return uniforms.emplace(name, glGetUniformLocation(id, name)).first->second;
  }
};

// Each Draw* method sets depth test, depth writes, culling and blending for itself and does not
// restore them. A new one has to do the same, as it inherits whatever the previous command left
// behind.
class GlRenderBackend : public RenderBackend {
 public:
  // Needs the context the objects were made in to be current. It also runs after a failed Init,
  // when some names are still 0.
  ~GlRenderBackend() override {
    for (auto& [mesh, gpu] : meshes_) Free(gpu);
    for (GLuint t : textures_) glDeleteTextures(1, &t);
    for (Program* p : {&mesh_, &strip_, &sky_, &ui_})
      if (p->id) glDeleteProgram(p->id);
    // GL ignores zeros in these arrays, so buffers that were never made need no check.
    GLuint buffers[] = {stripVbo_, uiVbo_};
    glDeleteBuffers(2, buffers);
    GLuint arrays[] = {stripVao_, uiVao_, emptyVao_};
    glDeleteVertexArrays(3, arrays);
    FreeTarget();
  }

  // Stops at the first failure and leaves what was already built to the destructor.
  bool Init(std::string& error) {
    // The order of the three parts matters: version and inputs, then ApplyFog, then the main that
    // calls it.
    mesh_.id = Link(kMeshVertex, std::string(kMeshFragmentHead) + kFogAndLight + kMeshFragmentBody, error);
    if (!mesh_.id) return false;
    strip_.id = Link(kStripVertex, std::string(kStripFragmentHead) + kFogAndLight + kStripFragmentBody, error);
    if (!strip_.id) return false;
    sky_.id = Link(kSkyVertex, kSkyFragment, error);
    if (!sky_.id) return false;
    ui_.id = Link(kUiVertex, kUiFragment, error);
    if (!ui_.id) return false;

    // A vertex array remembers the attribute layout and the buffer bound when each pointer was
    // set. Later uploads refill the same buffer name, so this setup is needed only once. The
    // attribute numbers must match the layout locations in the strip vertex shader.
    glGenVertexArrays(1, &stripVao_);
    glGenBuffers(1, &stripVbo_);
    glBindVertexArray(stripVao_);
    glBindBuffer(GL_ARRAY_BUFFER, stripVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(WorldVertex), reinterpret_cast<void*>(offsetof(WorldVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(WorldVertex), reinterpret_cast<void*>(offsetof(WorldVertex, color)));

    // The same for UI vertices: position, texture coordinates and colour at locations 0, 1 and 2
    // of the UI vertex shader.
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

    // The sky builds its corners from gl_VertexID and reads no attributes, but the core profile
    // still refuses to draw without a vertex array bound.
    glGenVertexArrays(1, &emptyVao_);
    glBindVertexArray(0);

    const std::uint8_t white[4] = {255, 255, 255, 255};
    white_ = MakeTexture(1, 1, white);
    // GL keeps an error flag until it is read, so one check here covers the whole setup above.
    GLenum e = glGetError();
    if (e != GL_NO_ERROR) {
      error = "OpenGL error " + std::to_string(e) + " while setting up the renderer";
      return false;
    }
    return true;
  }

  const char* name() const override { return "opengl"; }

  // Ids start at 1, which leaves 0 to mean no texture. Entries are not removed from the list while
  // the backend lives, so an id keeps pointing at the same texture.
  TextureId CreateTexture(int width, int height, const std::uint8_t* rgba) override {
    GLuint t = MakeTexture(width, height, rgba);
    textures_.push_back(t);
    return static_cast<TextureId>(textures_.size());
  }

  // Unknown ids are ignored. The storage is specified anew, so the size may change while the id,
  // filtering and wrapping stay as they are.
  void UpdateTexture(TextureId id, int width, int height, const std::uint8_t* rgba) override {
    if (id == 0 || id > textures_.size()) return;
    glBindTexture(GL_TEXTURE_2D, textures_[id - 1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  }

  void Draw(const FrameData& f) override {
    // f.width and f.height are the render size, the output size is the window's. A 64 x 64 frame
    // for a 128 x 128 window is scaled; equal sizes, or an output size of 0, draw directly.
    const bool scaled = f.outputWidth > 0 && f.outputHeight > 0 && (f.outputWidth != f.width || f.outputHeight != f.height);
    // Without a usable target the frame is skipped before any state changes, so ReadPixels keeps
    // its earlier source.
    if (scaled && !BindTarget(f.width, f.height)) return;
    if (!scaled) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    readFromTarget_ = scaled;
    glViewport(0, 0, f.width, f.height);
    // glClear obeys both the scissor rectangle and the depth mask, and the last frame's UI may
    // have left clipping on and depth writes off. Without these two resets only part of the
    // colour, and none of the depth, would be cleared.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(f.clearColor.r, f.clearColor.g, f.clearColor.b, f.clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Matrix4x4 viewProj = f.projection * f.view;

    // All strips of the frame share one buffer, filled before the loop; each command then draws
    // its own range by first and count.
    if (f.hasCamera) UploadStrips(f);
    bool uiUploaded = false;
    // Nothing is sorted here. The list must already have the sky before the meshes and opaque
    // surfaces before transparent ones.
    for (const DrawCommand& c : f.commands) {
      switch (c.kind) {
        case DrawKind::Sky: DrawSky(c, viewProj); break;
        case DrawKind::Mesh: DrawMesh(c, f, viewProj); break;
        case DrawKind::WorldStrip: DrawStrip(c, f, viewProj); break;
        case DrawKind::UiQuads:
          // UI vertices go up once per frame, at the first UI command, so frames without UI skip
          // the upload. The bind only directs glBufferData; drawing finds the buffer through
          // uiVao_.
          if (!uiUploaded) {
            glBindBuffer(GL_ARRAY_BUFFER, uiVbo_);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(f.uiVertices.size() * sizeof(UiVertex)),
                         f.uiVertices.data(), GL_STREAM_DRAW);
            uiUploaded = true;
          }
          DrawUi(c, f);
          break;
      }
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);  // whoever draws next (a debug overlay) starts unclipped
    // Blits are clipped by the scissor test too, so it has to be off before this point.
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
    // At 60 frames a second this sweeps about every five seconds. It runs after the commands are
    // done, so no GpuMesh pointer from Upload is still in use.
    if (++frames_ % 300 == 0) PurgeDeadMeshes();
  }

  // Reads the picture of the last Draw as tightly packed RGBA, top row first. The rows are
  // mirrored in place: with height 4, row 0 swaps with 3 and 1 with 2; with an odd height the
  // middle row stays. On a GL error it returns false, with `rgba` already resized.
  bool ReadPixels(int width, int height, std::vector<std::uint8_t>& rgba) override {
    if (width <= 0 || height <= 0) return false;
    std::size_t row = static_cast<std::size_t>(width) * 4;
    rgba.resize(row * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A scaled frame is read at its render size from the target, not from the enlarged copy in the
    // window.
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
    // Set only once the framebuffer is complete, so a half-built target does not match a requested
    // size.
    int width = 0, height = 0;
  };

  // Leaves a framebuffer of exactly this size bound, reusing the present one when the size is
  // unchanged. Renderbuffers are enough because the picture is only blitted and read back, not
  // sampled by a shader.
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
      // Clears the names as well, so the next scaled frame tries again from scratch.
      FreeTarget();
      return false;
    }
    target_.width = width;
    target_.height = height;
    return true;
  }

  // Resets the names to 0, so calling it twice, or before any target exists, does nothing.
  void FreeTarget() {
    if (target_.fbo) glDeleteFramebuffers(1, &target_.fbo);
    GLuint rbs[] = {target_.color, target_.depth};
    if (target_.color || target_.depth) glDeleteRenderbuffers(2, rbs);
    target_ = {};
  }

  // The GPU copy of one mesh. The handle turns null when the mesh is destroyed, which is how
  // PurgeDeadMeshes finds leftovers.
  struct GpuMesh {
    Handle<Mesh> mesh;
    std::uint32_t version = 0;
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
    // False also for a mesh that failed validation; Upload then skips it until its version
    // changes, instead of checking and logging it in every frame.
    bool valid = false;
  };

  GLuint MakeTexture(int width, int height, const std::uint8_t* rgba) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // GL's default minifying filter expects mipmaps, and none are made here, so without this line
    // the texture would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps linear filtering at an edge from mixing in texels of the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
  }

  // Resets the entry as well, so Upload can fill it again and a second call deletes nothing.
  static void Free(GpuMesh& g) {
    if (g.vbo) glDeleteBuffers(1, &g.vbo);
    if (g.ibo) glDeleteBuffers(1, &g.ibo);
    if (g.vao) glDeleteVertexArrays(1, &g.vao);
    g = {};
  }

  void PurgeDeadMeshes() {
    for (auto it = meshes_.begin(); it != meshes_.end();) {
      if (!it->second.mesh) {
        Free(it->second);
        it = meshes_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Returns the up-to-date GPU copy, uploading it first if the mesh is new or its version has
  // moved on; null when the mesh is invalid. Code that edits a mesh must therefore change its
  // version, or the old shape keeps being drawn. The pointer stays good until the entry is erased,
  // since unordered_map does not move its elements.
  GpuMesh* Upload(const Mesh& mesh) {
    GpuMesh& g = meshes_[&mesh];
    // A dead handle here means a new mesh now sits at a freed one's address.
    if (g.mesh.get() == &mesh && g.version == mesh.version()) return g.valid ? &g : nullptr;
    Free(g);
    // Handle and version are stored before validation so that a bad mesh is remembered too and
    // logged once per version.
    g.mesh = Handle<Mesh>(const_cast<Mesh*>(&mesh));
    g.version = mesh.version();
    std::string why;
    if (!mesh.IsValid(&why)) {
      log::Error("Renderer: a mesh is not drawn: " + why);
      return nullptr;
    }
    using Vertex = StagingVertex;
    // Clearing keeps the capacity, so later uploads seldom allocate.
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
    // The index buffer binding belongs to the vertex array, so it must be made while g.vao is
    // bound; drawing then needs only the vertex array.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
                 mesh.indices.data(), GL_STATIC_DRAW);
    // Unbound so that a later index buffer binding cannot change this mesh's vertex array.
    glBindVertexArray(0);
    g.count = static_cast<GLsizei>(mesh.indices.size());
    g.valid = true;
    return &g;
  }

  // glUniform calls write to the program in use, so glUseProgram(p.id) must come first.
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
      // Colour is mixed by source alpha, while alpha adds up as coverage. Half-transparent over
      // opaque gives 0.5 + 1 * 0.5 = 1, so the picture stays opaque; using the colour factors for
      // alpha would give 0.75.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
  }

  // Covers every pixel without testing or writing depth, so meshes drawn later always win over it,
  // and anything drawn before it is painted over.
  void DrawSky(const DrawCommand& c, const Matrix4x4& viewProj) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    Blending(false);
    glUseProgram(sky_.id);
    Matrix4x4 inv = Inverse(viewProj);
    glUniformMatrix4fv(sky_.U("uInvViewProj"), 1, GL_FALSE, inv.m);
    glUniform4f(sky_.U("uTop"), c.color2.r, c.color2.g, c.color2.b, c.color2.a);
    glUniform4f(sky_.U("uHorizon"), c.color.r, c.color.g, c.color.b, c.color.a);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

  void DrawMesh(const DrawCommand& c, const FrameData& f, const Matrix4x4& viewProj) {
    if (!c.mesh) return;
    GpuMesh* g = Upload(*c.mesh);
    if (!g) return;
    bool transparent = c.pass == DrawPass::Transparent;
    glEnable(GL_DEPTH_TEST);
    // Equal depth passes, so of two surfaces at the same depth the later one shows.
    glDepthFunc(GL_LEQUAL);
    // Transparent surfaces are hidden by opaque ones in front but write no depth, so they do not
    // block other transparent surfaces drawn after them.
    glDepthMask(transparent ? GL_FALSE : GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);  // the engine's front faces are clockwise
    Blending(transparent);
    glUseProgram(mesh_.id);
    SetSceneUniforms(mesh_, f, viewProj);
    glUniformMatrix4fv(mesh_.U("uModel"), 1, GL_FALSE, c.model.m);
    glUniformMatrix4fv(mesh_.U("uNormalMatrix"), 1, GL_FALSE, c.normalMatrix.m);
    glUniform4f(mesh_.U("uColor"), c.color.r, c.color.g, c.color.b, c.color.a);
    glUniform1i(mesh_.U("uLit"), c.lit ? 1 : 0);
    glUniform1i(mesh_.U("uFog"), c.fog ? 1 : 0);
    glUniform3f(mesh_.U("uLightDir"), f.lightDirection.x, f.lightDirection.y, f.lightDirection.z);
    glUniform3f(mesh_.U("uLightColor"), f.lightColor.r, f.lightColor.g, f.lightColor.b);
    glUniform3f(mesh_.U("uAmbient"), f.ambient.r, f.ambient.g, f.ambient.b);
    glBindVertexArray(g->vao);
    glDrawElements(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr);
  }

  // Replaces the whole buffer each frame; stripVao_ refers to it by name and needs no update.
  void UploadStrips(const FrameData& f) {
    glBindBuffer(GL_ARRAY_BUFFER, stripVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(f.worldVertices.size() * sizeof(WorldVertex)),
                 f.worldVertices.data(), GL_STREAM_DRAW);
  }

  // Strips are tested against the depth of the meshes but leave none themselves, and with culling
  // off they show from both sides.
  void DrawStrip(const DrawCommand& c, const FrameData& f, const Matrix4x4& viewProj) {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    Blending(true);
    glUseProgram(strip_.id);
    SetSceneUniforms(strip_, f, viewProj);
    glBindVertexArray(stripVao_);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(c.first), static_cast<GLsizei>(c.count));
  }

  void DrawUi(const DrawCommand& c, const FrameData& f) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    Blending(true);
    if (c.clipped) {
      // The rectangle is in pixels of the bound framebuffer, counted from the bottom left, so for
      // a scaled frame it is in render pixels, like uScreen.
      glEnable(GL_SCISSOR_TEST);
      glScissor(c.clip.x, c.clip.y, c.clip.width, c.clip.height);
    } else {
      // Needed because the command before may have been clipped.
      glDisable(GL_SCISSOR_TEST);
    }
    glUseProgram(ui_.id);
    glUniform2f(ui_.U("uScreen"), static_cast<float>(f.width), static_cast<float>(f.height));
    glUniform1i(ui_.U("uTexture"), 0);
    glActiveTexture(GL_TEXTURE0);
    // Id 0 and unknown ids fall back to white, which leaves plain vertex colours.
    GLuint t = c.texture == 0 || c.texture > textures_.size() ? white_ : textures_[c.texture - 1];
    glBindTexture(GL_TEXTURE_2D, t);
    glBindVertexArray(uiVao_);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(c.first), static_cast<GLsizei>(c.count));
  }

  Program mesh_, strip_, sky_, ui_;
  GLuint stripVao_ = 0, stripVbo_ = 0, uiVao_ = 0, uiVbo_ = 0, emptyVao_ = 0;
  // Kept out of textures_, so no TextureId refers to it and UpdateTexture cannot change it.
  GLuint white_ = 0;
  std::vector<GLuint> textures_;  // TextureId n is textures_[n - 1]
  // Keyed by address alone, which a later mesh may reuse; the handle and version in the entry tell
  // the two apart.
  std::unordered_map<const Mesh*, GpuMesh> meshes_;
  // One interleaved vertex as it goes to the GPU; p, n and c feed locations 0, 1 and 2 of the mesh
  // vertex shader.
  struct StagingVertex {
    Vector3 p, n;
    Color c;
  };
  std::uint64_t frames_ = 0;
  std::vector<StagingVertex> staging_;
  Target target_;
  // Whether the last drawn frame went to target_ instead of the window's framebuffer; set by Draw,
  // used by ReadPixels.
  bool readFromTarget_ = false;
};

}  // namespace

std::unique_ptr<RenderBackend> CreateGlRenderBackend(std::string* error) {
  std::string why;
  // Gives null when no context is current. This has to be ruled out first, as the version query
  // below needs a context.
  const GLubyte* version = glGetString(GL_VERSION);
  if (!version) {
    why = "no OpenGL context is current";
  } else if (epoxy_gl_version() < 33) {
    why = std::string("OpenGL 3.3 is needed; the context offers ") + reinterpret_cast<const char*>(version);
  } else {
    auto backend = std::make_unique<GlRenderBackend>();
    // When Init fails, `backend` goes out of scope here and deletes what it had built, while the
    // context is still current.
    if (backend->Init(why)) return backend;
  }
  if (error) *error = why;
  return nullptr;
}

}  // namespace engine

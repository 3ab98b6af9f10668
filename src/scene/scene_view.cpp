/*
 * Draws the scene with the OpenGL 2.1 fixed-function pipeline, plus a small shader for the head,
 * and passes mouse and wheel input to the view controls. Input changes the controls and schedules
 * a repaint; paintGL then reads the scene afresh and draws the 3D parts, with the text overlays
 * last. Head and point clouds live in GPU buffers stamped with a revision number, so they are
 * uploaded again only after their data changed. The drawing methods share one OpenGL state: each
 * sets what it needs and switches lighting, arrays and blending off again for the next. The GL
 * calls need this widget's context to be current, which Qt ensures in initializeGL and paintGL and
 * the destructor does itself.
 */
#include "scene/scene_view.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace ahrs {

namespace {

// Per-pixel Phong lighting with the two scene lights (0: topLight, 1: cameraLight).
// Back faces are lit from their own side, since the view draws them too.
constexpr const char* kPhongVertex = R"(
#version 120
varying vec3 eyePosition;
varying vec3 eyeNormal;
void main() {
  eyePosition = vec3(gl_ModelViewMatrix * gl_Vertex);
  eyeNormal = gl_NormalMatrix * gl_Normal;
  gl_Position = ftransform();
}
)";

// The lights' positions are already in eye space, as is eyePosition. The highlight is skipped on
// the unlit side and for shininess 0, where pow would give 1 and add the full specular colour
// everywhere. Only the constant attenuation is applied; the spot cutoff plays no part here. The
// alpha comes from the material's diffuse colour.
constexpr const char* kPhongFragment = R"(
#version 120
varying vec3 eyePosition;
varying vec3 eyeNormal;
vec3 Shade(gl_LightSourceParameters light, vec3 n, vec3 toEye) {
  vec3 toLight = normalize(light.position.xyz - eyePosition * light.position.w);
  float diffuse = max(dot(n, toLight), 0.0);
  float specular = 0.0;
  if (diffuse > 0.0 && gl_FrontMaterial.shininess > 0.0)
    specular = pow(max(dot(reflect(-toLight, n), toEye), 0.0), gl_FrontMaterial.shininess);
  float attenuation = 1.0 / light.constantAttenuation;
  return attenuation * (gl_FrontMaterial.ambient.rgb * light.ambient.rgb +
                        diffuse * gl_FrontMaterial.diffuse.rgb * light.diffuse.rgb +
                        specular * gl_FrontMaterial.specular.rgb * light.specular.rgb);
}
void main() {
  vec3 n = normalize(eyeNormal);
  if (!gl_FrontFacing) n = -n;
  vec3 toEye = normalize(-eyePosition);
  vec3 colour = gl_FrontMaterial.emission.rgb +
                Shade(gl_LightSource[0], n, toEye) + Shade(gl_LightSource[1], n, toEye);
  gl_FragColor = vec4(colour, gl_FrontMaterial.diffuse.a);
}
)";

// Makes two triangles per patch, six vertices each: 32 slices by 16 stacks give 3072. Since the
// radius is 1 and the centre is the origin, each position is also its own outward normal, and
// DrawSphere uses the buffer for both. At the poles one triangle of each patch has no area.
std::vector<Vec3f> BuildUnitSphere(int slices, int stacks) {
  std::vector<Vec3f> triangles;
  auto at = [&](int stack, int slice) {
    const double polar = kPi * stack / stacks;
    const double azimuth = 2.0 * kPi * slice / slices;
    return Vec3f{static_cast<float>(std::sin(polar) * std::sin(azimuth)),
                 static_cast<float>(std::cos(polar)),
                 static_cast<float>(std::sin(polar) * std::cos(azimuth))};
  };
  for (int stack = 0; stack < stacks; ++stack)
    for (int slice = 0; slice < slices; ++slice) {
      // The corners run counter-clockwise seen from outside, which OpenGL takes as the front by
      // default. Reversing them would make two-sided lighting flip the normals on the outer side.
      const Vec3f a = at(stack, slice), b = at(stack + 1, slice);
      const Vec3f c = at(stack + 1, slice + 1), d = at(stack, slice + 1);
      triangles.insert(triangles.end(), {a, b, c, a, c, d});
    }
  return triangles;
}

void SetColour(QOpenGLFunctions_2_1& gl, const Rgba& c) { gl.glColor4f(c.r, c.g, c.b, c.a); }

std::array<float, 4> Array(const Rgba& c) { return {c.r, c.g, c.b, c.a}; }

// A cloud point in its buffer: three floats of position, then four bytes of colour.
static_assert(sizeof(Vec3f) == 3 * sizeof(float), "positions are packed floats");
// That is 16 bytes, with the colour starting at byte 12; DrawCloud relies on this both when
// packing and when setting the pointers.
constexpr GLsizei kCloudPointBytes = sizeof(Vec3f) + 4;

}  // namespace

// Only references to the scene and the controls are kept, so both have to outlive the widget.
SceneView::SceneView(Scene& scene, ViewControls& controls, QWidget* parent)
    : QOpenGLWidget(parent), scene_(scene), controls_(controls) {
  // Orbiting with only a modifier key held needs move events without a button.
  setMouseTracking(true);
  setMinimumSize(1, 1);
}

SceneView::~SceneView() {
  // Without a valid context there is nothing to delete and nothing to make current.
  if (!isValid()) return;
  makeCurrent();
  // The program owns GL objects, so it is released here while the context is current, not later by
  // the member's own destructor.
  phong_.reset();
  glDeleteBuffers(1, &headPositions_);
  glDeleteBuffers(1, &headNormals_);
  glDeleteBuffers(1, &headIndices_);
  for (CloudBuffers& c : clouds_) glDeleteBuffers(1, &c.points);
  glDeleteBuffers(1, &sphereBuffer_);
  doneCurrent();
}

// Tries out a throw-away context and surface and stops at the first step that fails. The reason is
// written only on failure, and only if the caller passed a pointer.
bool SceneView::CanCreateOpenGLContext(QString* reason) {
  auto fail = [reason](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
    return fail(QStringLiteral("the \"%1\" display platform has no OpenGL").arg(platform));
  QOpenGLContext context;
  if (!context.create()) return fail(QStringLiteral("no OpenGL context could be created"));
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid()) return fail(QStringLiteral("no OpenGL surface could be created"));
  if (!context.makeCurrent(&surface))
    return fail(QStringLiteral("the OpenGL context cannot be used"));
  const QSurfaceFormat format = context.format();
  // The drawing code uses glBegin, matrix stacks and glLight, which a core profile and OpenGL ES
  // lack. Versions compare as pairs: 3.0 passes as later than 2.1, while 2.0 fails. A 3.3 core
  // context is refused for its profile, not its number.
  const bool fixedFunction = format.profile() != QSurfaceFormat::CoreProfile &&
                             format.version() >= qMakePair(2, 1) && !context.isOpenGLES();
  context.doneCurrent();
  if (!fixedFunction)
    return fail(QStringLiteral("OpenGL %1.%2 without the compatibility profile")
                    .arg(format.majorVersion())
                    .arg(format.minorVersion()));
  return true;
}

// Schedules a repaint but does not emit ViewChanged; in this class only the mouse and wheel
// handlers do that.
void SceneView::SetAxisView(ViewAxis axis) {
  controls_.SetAxisView(axis);
  update();
}

void SceneView::CenterOnHeading() {
  // Without a yaw provider the heading counts as 0.
  controls_.CenterOnHeading(yawProvider_ ? yawProvider_() : 0.0f);
  update();
}

void SceneView::WheelZoom(int delta) {
  controls_.WheelZoom(delta);
  update();
}

void SceneView::initializeGL() {
  // Resolves the function pointers behind every gl call of this class, so it has to come first.
  initializeOpenGLFunctions();
  phong_ = std::make_unique<QOpenGLShaderProgram>();
  if (!phong_->addShaderFromSourceCode(QOpenGLShader::Vertex, kPhongVertex) ||
      !phong_->addShaderFromSourceCode(QOpenGLShader::Fragment, kPhongFragment) ||
      !phong_->link()) {
    qWarning("Head shading program unavailable, using fixed-function lighting: %s",
             qPrintable(phong_->log()));
    // An empty phong_ is the signal for DrawHead to stay with fixed-function lighting, so a failed
    // build costs the per-pixel shading but not the head.
    phong_.reset();
  }
  glGenBuffers(1, &headPositions_);
  glGenBuffers(1, &headNormals_);
  glGenBuffers(1, &headIndices_);
  for (CloudBuffers& c : clouds_) glGenBuffers(1, &c.points);
  // The sphere never changes: upload it once instead of sending it with every draw.
  const std::vector<Vec3f> sphere = BuildUnitSphere(32, 16);
  glGenBuffers(1, &sphereBuffer_);
  glBindBuffer(GL_ARRAY_BUFFER, sphereBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sphere.size() * sizeof(Vec3f)),
               sphere.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  sphereVertexCount_ = static_cast<GLsizei>(sphere.size());
}

// The scene takes the new height first, so whatever the base class draws while handling the event
// already uses the new scale.
void SceneView::resizeEvent(QResizeEvent* event) {
  scene_.Resize(height());
  QOpenGLWidget::resizeEvent(event);
}

void SceneView::ResetState() {
  // QPainter draws the overlays with its own programs and buffers: start every frame
  // from a known fixed-function state.
  glUseProgram(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // Enabled generic attribute arrays would still be read by the next draw call, even with no
  // program bound.
  for (GLuint i = 0; i < 8; ++i) glDisableVertexAttribArray(i);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  // Accepting equal depth lets a later fragment replace an earlier one at the same distance.
  glDepthFunc(GL_LEQUAL);
  // glClear obeys the depth mask, the colour mask and the scissor test, so these have to be reset
  // before paintGL clears the frame.
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_LINE_STIPPLE);
  glShadeModel(GL_SMOOTH);
  // The model matrices scale: labels by 0.2, small markers by 0.05. Without renormalising, the
  // normals would be scaled as well and fixed-function lighting would come out with the wrong
  // brightness.
  glEnable(GL_NORMALIZE);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// The order matters: reset, clear, matrices, lights, opaque parts, the translucent sphere, then
// the overlays, which hand the context to QPainter.
void SceneView::paintGL() {
  ++framesDrawn_;
  ResetState();
  const qreal dpr = devicePixelRatioF();
  const int w = width(), h = height();
  // The viewport counts device pixels, while the scene works in logical ones. A width of 800 at a
  // ratio of 1.5 gives 1200, and the picture keeps its proportions.
  glViewport(0, 0, static_cast<GLsizei>(std::lround(w * dpr)),
             static_cast<GLsizei>(std::lround(h * dpr)));
  const Rgba& bg = scene_.backgroundColour;
  glClearColor(bg.r, bg.g, bg.b, 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // A zero width or height would make a tangent of the projection zero, and its matrix divides by
  // them.
  if (w <= 0 || h <= 0) return;

  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(scene_.ProjectionFor(w, h).Matrix().a.data());
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(scene_.ViewMatrix().a.data());
  // OpenGL transforms a light's position by the matrix loaded at the time of the call. Setting the
  // lights before the root matrix is multiplied in keeps them still while the root turns.
  SetUpLights();
  glMultMatrixf(scene_.RootMatrix().a.data());

  // The flushes hand each heavy part to the renderer as soon as it is issued. A software
  // renderer then rasterises it on its own threads while this thread prepares the next
  // part, instead of starting only when the frame is finished; on a GPU a flush merely
  // submits the commands so far.
  DrawRootAxes();
  DrawHead();
  glFlush();
  DrawLabels();
  // Each cloud keeps its own buffer slot from frame to frame. The slot remembers what was
  // uploaded, so two clouds sharing one would overwrite each other.
  DrawCloud(scene_.axisCircles, clouds_[0]);
  DrawCloud(scene_.inputCloud, clouds_[1]);
  glFlush();
  DrawCloud(scene_.standardCloud, clouds_[2]);
  glFlush();
  DrawCloud(scene_.extendedCloud, clouds_[3]);
  glFlush();
  DrawCloud(scene_.refinedCloud, clouds_[4]);
  glFlush();
  for (const SceneLine* line : {&scene_.rawLine, &scene_.correctedLine, &scene_.minMaxLine})
    DrawLine(*line);
  DrawSphere(scene_.rawMarker);
  DrawSphere(scene_.correctedMarker);
  DrawSphere(scene_.unitSphere);  // translucent: after everything opaque

  DrawOverlays();
}

void SceneView::SetUpLights() {
  // Called with the view matrix loaded, so positions are in scene coordinates.
  const std::array<float, 4> noGlobalAmbient{0, 0, 0, 1};
  // OpenGL starts with a global ambient light of 0.2; setting it to black leaves only the ambient
  // parts of the two lights.
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, noGlobalAmbient.data());
  // For the fixed-function path; the head's shader turns the normal round itself.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  const SceneLight* lights[2] = {&scene_.topLight, &scene_.cameraLight};
  for (int i = 0; i < 2; ++i) {
    const SceneLight& light = *lights[i];
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(i);
    const Vec3f p = light.followsCamera ? scene_.camera.position : light.position;
    // A w of 1 makes this a light at a point; with 0 it would be a direction.
    const std::array<float, 4> position{p.x, p.y, p.z, 1.0f};
    glLightfv(id, GL_POSITION, position.data());
    glLightfv(id, GL_AMBIENT, Array(light.ambient).data());
    glLightfv(id, GL_DIFFUSE, Array(light.diffuse).data());
    glLightfv(id, GL_SPECULAR, Array(light.specular).data());
    glLightf(id, GL_CONSTANT_ATTENUATION, light.constantAttenuation);
    glLightf(id, GL_LINEAR_ATTENUATION, 0.0f);
    glLightf(id, GL_QUADRATIC_ATTENUATION, 0.0f);
    glLightf(id, GL_SPOT_CUTOFF, light.spotCutoffDegrees);
    glEnable(id);
  }
}

// Runs under the root matrix, so the axes turn with the view. The positive half of each axis is
// drawn in full colour and the negative half at half brightness, which tells the two directions
// apart.
void SceneView::DrawRootAxes() {
  const SceneRoot& root = scene_.root;
  if (!root.showAxes) return;
  const float d = scene_.camera.depthOfView;
  glDisable(GL_LIGHTING);
  glEnable(GL_LINE_STIPPLE);
  // With factor 1 each bit of the pattern stands for one pixel, lowest bit first: 0xCCCC gives two
  // pixels off, two on.
  glLineStipple(1, root.axesStipple);
  glLineWidth(root.axesLineWidth);
  glBegin(GL_LINES);
  const float ends[3][3] = {{d, 0, 0}, {0, d, 0}, {0, 0, d}};
  for (int axis = 0; axis < 3; ++axis) {
    const float full[3] = {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f,
                           axis == 2 ? 1.0f : 0.0f};
    glColor3f(full[0], full[1], full[2]);
    glVertex3f(0, 0, 0);
    glVertex3fv(ends[axis]);
    glColor3f(full[0] * 0.5f, full[1] * 0.5f, full[2] * 0.5f);
    glVertex3f(0, 0, 0);
    glVertex3f(-ends[axis][0], -ends[axis][1], -ends[axis][2]);
  }
  glEnd();
  // Left on, it would make the marker lines dotted as well.
  glDisable(GL_LINE_STIPPLE);
}

void SceneView::UploadHead() {
  const HeadMesh& mesh = scene_.headModel.mesh;
  glBindBuffer(GL_ARRAY_BUFFER, headPositions_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.positions.size() * sizeof(Vec3f)),
               mesh.positions.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, headNormals_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.normals.size() * sizeof(Vec3f)),
               mesh.normals.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, headIndices_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
               mesh.indices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // Recorded last, so that DrawHead skips the upload until the model's revision moves on.
  headRevision_ = scene_.headModel.revision;
}

void SceneView::DrawHead() {
  const SceneHead& head = scene_.headModel;
  if (!head.visible || !head.loaded) return;
  // Checked only once the head is to be drawn, so a hidden model costs no upload until it is
  // shown.
  if (headRevision_ != head.revision) UploadHead();

  glPushMatrix();
  // Multiplied onto the root matrix, so the head's own attitude applies first and the turn of the
  // view after it. The shift is not needed here, since it is already in the vertices.
  glMultMatrixf(Mat4f::FromMat3(head.Transform()).a.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  // glVertexPointer and glNormalPointer remember the buffer bound at the moment of the call, so
  // each needs its own bind before it, and unbinding afterwards does no harm. The null pointer
  // means offset 0 in that buffer. The index buffer is different: it has to stay bound until the
  // draw calls are done.
  glBindBuffer(GL_ARRAY_BUFFER, headPositions_);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, headNormals_);
  glNormalPointer(GL_FLOAT, 0, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, headIndices_);

  // One pass with depth writes: fragments behind what is already drawn fail the depth
  // test before the lighting runs. With GL_LEQUAL the last fragment at the nearest depth
  // wins, the same pixel a depth-only pre-pass would select, and a pre-pass costs more
  // (a second rasterisation of the whole head) than the shading it saves.
  glEnable(GL_LIGHTING);
  // While colour material is on, the current colour replaces material values, which would override
  // those set per group below.
  glDisable(GL_COLOR_MATERIAL);
  if (phong_) phong_->bind();
  for (const HeadMesh::Group& group : head.mesh.groups) {
    // Group numbers were made together with the material list in LoadHeadModel, so both have to
    // change together; at() throws if they no longer match.
    const SceneMaterial& m = scene_.materials.at(static_cast<std::size_t>(group.material));
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, Array(m.ambient).data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, Array(m.diffuse).data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, Array(m.specular).data());
    const std::array<float, 4> noEmission{0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, noEmission.data());
    // OpenGL accepts 0 to 128 and rejects other values with an error, which would leave the
    // previous group's shininess in force. MTL files may hold larger numbers.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.shininess, 0.0f, 128.0f));
    // With an index buffer bound, the last argument is a byte offset: a group starting at index
    // 300 begins at byte 1200.
    glDrawElements(
        GL_TRIANGLES, static_cast<GLsizei>(group.indexCount), GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(std::uintptr_t{group.firstIndex} * sizeof(std::uint32_t)));
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);

  if (phong_) phong_->release();
  glDisable(GL_LIGHTING);
  glPopMatrix();
}

void SceneView::DrawLabels() {
  const auto labels = scene_.Labels();
  glEnable(GL_LIGHTING);
  glEnable(GL_COLOR_MATERIAL);
  // From here on glColor sets both the ambient and the diffuse material, so one call colours a
  // label.
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  const std::array<float, 4> noSpecular{0, 0, 0, 1};
  // DrawHead leaves the specular colour of its last group behind; without this the labels would
  // shine with it.
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, noSpecular.data());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const SpaceLabel& label = *labels[i];
    if (!label.visible || label.text.empty()) continue;
    LabelCache& cache = labels_[i];
    // Building the outline mesh is the costly part, so it is repeated only when the text differs.
    // Place, direction, scale and colour go in at drawing time and need no rebuild.
    if (!cache.built || cache.text != label.text) {
      cache.mesh = BuildExtrudedText(label.text, "Arial", label.extrusion);
      cache.text = label.text;
      cache.built = true;
    }
    if (cache.mesh.positions.empty()) continue;

    // Columns: reading direction, up, facing; then the label's scale.
    Mat4f model;
    // These columns map the text's own x, y and z axes. For "Z+" the text runs along +Z and its
    // front looks towards -X.
    const Vec3f axes[3] = {label.reading, label.up, label.facing};
    for (int c = 0; c < 3; ++c) {
      model.at(0, c) = axes[c].x * label.scale;
      model.at(1, c) = axes[c].y * label.scale;
      model.at(2, c) = axes[c].z * label.scale;
    }
    model.at(0, 3) = label.position.x;
    model.at(1, 3) = label.position.y;
    model.at(2, 3) = label.position.z;

    glPushMatrix();
    glMultMatrixf(model.a.data());
    SetColour(*this, {label.colour.r, label.colour.g, label.colour.b, 1.0f});
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // These pointers lead to ordinary memory, which holds only while no array buffer is bound;
    // otherwise OpenGL would take them as offsets.
    glVertexPointer(3, GL_FLOAT, 0, cache.mesh.positions.data());
    glNormalPointer(GL_FLOAT, 0, cache.mesh.normals.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(cache.mesh.positions.size()));
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
  }
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
}

// Packs the cloud into one interleaved buffer when its content changed, then draws from that
// buffer. A hidden cloud returns first, so its changes are uploaded together when it is shown
// again.
void SceneView::DrawCloud(const ScenePoints& points, CloudBuffers& buffers) {
  if (!points.visible) return;
  const PointCloud& cloud = points.cloud;
  if (buffers.revision != cloud.revision() || buffers.size != cloud.positions().size()) {
    // Drawing rule: no colours -> white; one colour -> every point in it; more -> point i
    // in colour i, as many points as there are colours.
    const std::size_t colourCount = cloud.colours().size();
    std::size_t count = cloud.positions().size();
    buffers.perPointColours = colourCount > 1;
    // Five positions with three colours give three points, 48 bytes in all.
    if (buffers.perPointColours) count = std::min(count, colourCount);
    // Colours as bytes: the framebuffer holds 8 bits per channel, and rounding here as
    // OpenGL rounds a float colour gives the same pixels at under half the upload.
    const std::size_t stride = buffers.perPointColours ? kCloudPointBytes : sizeof(Vec3f);
    // The staging memory is a member, so its capacity is reused for later uploads and other
    // clouds.
    cloudStaging_.resize(count * stride);
    std::uint8_t* out = cloudStaging_.data();
    for (std::size_t i = 0; i < count; ++i, out += stride) {
      std::memcpy(out, &cloud.positions()[i], sizeof(Vec3f));
      if (!buffers.perPointColours) continue;
      // The palette is applied during packing, so for a cloud with several colours it has to be in
      // place before the content changes. The comparison with the palette is exact, and happens
      // before rounding to bytes.
      const Rgba c = points.DrawnColour(cloud.colours()[i]);
      const float channels[4] = {c.r, c.g, c.b, c.a};
      // 0.2 becomes 51 and 0.5 becomes 128. The clamp keeps values outside 0 to 1 from wrapping
      // round in a byte.
      for (int k = 0; k < 4; ++k)
        out[sizeof(Vec3f) + k] =
            static_cast<std::uint8_t>(std::lround(std::clamp(channels[k], 0.0f, 1.0f) * 255.0f));
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffers.points);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(cloudStaging_.size()),
                 cloudStaging_.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The drawn count may be smaller than the number of positions, so it is stored apart from the
    // size used to detect a change.
    buffers.pointCount = static_cast<GLsizei>(count);
    buffers.revision = cloud.revision();
    buffers.size = cloud.positions().size();
  }
  if (buffers.pointCount == 0) return;

  glDisable(GL_LIGHTING);
  glPointSize(points.pointSize);
  glEnableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, buffers.points);
  if (buffers.perPointColours) {
    glVertexPointer(3, GL_FLOAT, kCloudPointBytes, nullptr);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, kCloudPointBytes,
                   reinterpret_cast<const void*>(sizeof(Vec3f)));
  } else {
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    // A single colour is not in the buffer; it is looked up for each frame.
    const Rgba colour =
        cloud.colours().empty() ? Rgba{1, 1, 1, 1} : points.DrawnColour(cloud.colours().front());
    SetColour(*this, colour);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDrawArrays(GL_POINTS, 0, buffers.pointCount);
  // After drawing with a colour array OpenGL leaves the current colour undefined, so the drawing
  // methods that follow set their own.
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void SceneView::DrawLine(const SceneLine& line) {
  // A strip needs two nodes to have a segment.
  if (!line.visible || line.nodes.size() < 2) return;
  glDisable(GL_LIGHTING);
  glLineWidth(line.width);
  glBegin(GL_LINE_STRIP);
  for (const LineNode& node : line.nodes) {
    // The alpha of a node is not used; lines are drawn opaque.
    glColor4f(node.colour.r, node.colour.g, node.colour.b, 1.0f);
    glVertex3f(node.position.x, node.position.y, node.position.z);
  }
  glEnd();
}

void SceneView::DrawSphere(const SceneSphere& sphere) {
  if (!sphere.visible) return;
  const bool translucent = sphere.colour.a < 1.0f;
  glPushMatrix();
  glTranslatef(sphere.position.x, sphere.position.y, sphere.position.z);
  // Later calls act first on the vertices: the unit sphere is scaled about its centre, then moved
  // into place.
  glScalef(sphere.radius, sphere.radius, sphere.radius);
  glEnable(GL_LIGHTING);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  if (translucent) {
    glEnable(GL_BLEND);
    // A translucent sphere is still tested against the depth of opaque parts, but does not write
    // its own, so its near wall cannot hide its far one. Where both are visible, an opacity of 0.2
    // covers 1 - 0.8 * 0.8 = 0.36 of the background.
    glDepthMask(GL_FALSE);
  }
  SetColour(*this, sphere.colour);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, sphereBuffer_);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glNormalPointer(GL_FLOAT, 0, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDrawArrays(GL_TRIANGLES, 0, sphereVertexCount_);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  if (translucent) {
    // Has to be undone before the next opaque object, which would otherwise leave no depth behind.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
  glPopMatrix();
}

void SceneView::DrawOverlays() {
  const HudText* overlays[4] = {&scene_.statusText, &scene_.readoutText, &scene_.resultText,
                                &scene_.verdictText};
  bool any = false;
  for (const HudText* hud : overlays)
    any = any || (hud->visible && !hud->text.empty() && hud->scale > 0.0f);
  // Opening a QPainter changes GL state and takes time, so a frame without any text to show skips
  // it. The test matches the one in the loop below.
  if (!any) return;

  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  for (const HudText* hud : overlays) {
    if (!hud->visible || hud->text.empty() || hud->scale <= 0.0f) continue;
    QFont font(QString::fromStdString(hud->fontFamily));
    font.setPixelSize(hud->pixelSize);
    font.setBold(hud->bold);
    // Should the font be missing, the hint steers Qt to another typewriter face, which keeps the
    // columns of the readout aligned.
    if (hud->fontFamily == "Lucida Console") font.setStyleHint(QFont::TypeWriter);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(hud->colour.r, hud->colour.g, hud->colour.b, hud->colour.a));
    const QFontMetricsF metrics(font);

    painter.save();
    // Moving before scaling leaves x and y in view pixels, while the glyphs, line spacing and
    // shadow offset grow: 20 pixels at scale 1.5 appear as 30.
    painter.translate(hud->x, hud->y);
    painter.scale(hud->scale, hud->scale);
    // Lines are separated by "\r\n"; a lone "\n" breaks a line as well.
    const QStringList lines = QString::fromStdString(hud->text).split(QLatin1Char('\n'));
    // drawText places text by its baseline, so the ascent is added to make y the top edge of the
    // first line.
    qreal baseline = metrics.ascent();
    const QColor colour = painter.pen().color();
    for (QString line : lines) {
      if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
      if (hud->shadow) {
        // The shadow takes the text's alpha, so both fade together, and it is drawn first so that
        // the text lies over it.
        painter.setPen(QColor(0, 0, 0, colour.alpha()));
        painter.drawText(QPointF(1, baseline + 1), line);
        painter.setPen(colour);
      }
      painter.drawText(QPointF(0, baseline), line);
      baseline += metrics.lineSpacing();
    }
    painter.restore();
  }
}

void SceneView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  controls_.MouseDown(p.x(), p.y());
}

void SceneView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // Any mouse button counts as holding, and so does Shift, Ctrl or Alt alone.
  const bool held =
      event->buttons() != Qt::NoButton ||
      (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
  // The controls hear of every move, held or not; only a held one repaints and reports a changed
  // view.
  controls_.MouseMove(p.x(), p.y(), held);
  if (held) {
    update();
    emit ViewChanged();
  }
}

void SceneView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second click of a double-click arrives here instead of as a press: record it too.
  const QPoint p = event->position().toPoint();
  controls_.MouseDown(p.x(), p.y());
  // Without providers the mode counts as Test and the yaw as 0.
  controls_.DoubleClick(modeProvider_ ? modeProvider_() : OperatingMode::Test,
                        yawProvider_ ? yawProvider_() : 0.0f);
  update();
  emit ViewChanged();
}

void SceneView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // A purely horizontal turn has no vertical part; ignoring the event lets the parent widget have
  // it.
  if (delta == 0) {
    event->ignore();
    return;
  }
  // Accepted here, so the window does not zoom a second time for the same turn.
  event->accept();
  // This already schedules the repaint, so only the signal is left to send.
  WheelZoom(delta);
  emit ViewChanged();
}

}  // namespace ahrs

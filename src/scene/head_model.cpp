// Loading the head model: Wavefront OBJ with the materials of its MTL file.

#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>

#include "scene/scene.h"

// The installed data folder, and the same folder relative to the installed programs' folder
// (so that an unpacked or relocated installation finds its own data first).
#ifndef AHRSCOPE_DATADIR
#define AHRSCOPE_DATADIR "/usr/local/share/ahrscope"
#endif
#ifndef AHRSCOPE_DATADIR_FROM_BINDIR
#define AHRSCOPE_DATADIR_FROM_BINDIR "../share/ahrscope"
#endif

namespace ahrs {

namespace {

// Tries the directories in their given order and returns the first hit, so an earlier folder hides
// a file of the same name in a later one. An empty entry leaves the name as given, relative to the
// current directory. An empty result means that no directory holds it.
std::string FindFile(const std::string& fileName, const std::vector<std::string>& directories) {
  namespace fs = std::filesystem;
  for (const std::string& dir : directories) {
    const fs::path candidate = dir.empty() ? fs::path(fileName) : fs::path(dir) / fileName;
    // With an error code, a missing or unreadable folder counts as "not here" and the search goes
    // on; the overload without one would throw.
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

Rgba ToRgba(const tinyobj::real_t (&c)[3], float alpha = 1.0f) {
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), alpha};
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

// Builds the list that FindFile walks. Duplicates are dropped: with the default macros,
// "/usr/local/bin" yields "/usr/local/share/ahrscope", which equals the configured folder, so the
// last add changes nothing.
std::vector<std::string> HeadModelSearchPath(const std::string& executableDirectory) {
  namespace fs = std::filesystem;
  std::vector<std::string> path{""};
  auto add = [&path](const std::string& dir) {
    if (std::find(path.begin(), path.end(), dir) == path.end()) path.push_back(dir);
  };
  if (!executableDirectory.empty()) {
    add(executableDirectory);
    // Normalising collapses the ".." as text, without asking the file system. Only then can the
    // result compare equal to another spelling of the same folder.
    add((fs::path(executableDirectory) / AHRSCOPE_DATADIR_FROM_BINDIR).lexically_normal().string());
  }
  add(AHRSCOPE_DATADIR);
  return path;
}

// Each error return comes before the first write to the scene, so a failed load leaves materials
// and headModel as they were.
std::string Scene::LoadHeadModel(const std::string& fileName,
                                 const std::vector<std::string>& searchDirectories) {
  const std::string path = FindFile(fileName, searchDirectories);
  if (path.empty()) return "File not found: \"" + fileName + "\"";

  tinyobj::ObjReaderConfig config;
  // The loop over the faces below takes three corners per face and drops other sizes, so polygons
  // have to be split here.
  config.triangulate = true;
  config.vertex_color = false;
  tinyobj::ObjReader reader;
  if (!reader.ParseFromFile(path, config)) {
    const std::string reason = Trimmed(reader.Error());
    return "Cannot read the head model \"" + path + "\"" + (reason.empty() ? "" : ": " + reason);
  }
  const tinyobj::attrib_t& attrib = reader.GetAttrib();
  const auto& vertices = attrib.vertices;
  std::size_t faceCount = 0;
  for (const auto& shape : reader.GetShapes()) faceCount += shape.mesh.num_face_vertices.size();
  if (vertices.empty() || faceCount == 0)
    return "The head model \"" + path + "\" holds no vertices";

  // Bounding box of the mesh, then the shift that puts its middle at the origin.
  float lo[3], hi[3];
  // Starting from infinities lets the first vertex replace both bounds, whatever its sign.
  for (int a = 0; a < 3; ++a) {
    lo[a] = std::numeric_limits<float>::infinity();
    hi[a] = -std::numeric_limits<float>::infinity();
  }
  for (std::size_t i = 0; i + 2 < vertices.size(); i += 3)
    for (int a = 0; a < 3; ++a) {
      const float v = static_cast<float>(vertices[i + a]);
      lo[a] = std::min(lo[a], v);
      hi[a] = std::max(hi[a], v);
    }
  float mid[3];
  for (int a = 0; a < 3; ++a) mid[a] = (lo[a] + hi[a]) / 2.0f;

  // r: the largest absolute coordinate of the centred box, axis by axis, min then max.
  float r = 0.0f;
  for (int a = 0; a < 3; ++a) {
    r = std::max(r, std::fabs(lo[a] - mid[a]));
    r = std::max(r, std::fabs(hi[a] - mid[a]));
  }
  // r becomes a divisor in the scale below, so zero and infinite extents have to be stopped here.
  if (!(r > 0.0f) || !std::isfinite(r))
    return "The head model \"" + path + "\" has no extent: all its vertices lie in one point";

  // Materials go into the library after "LibMaterial", which faces without one use.
  materials.resize(1);
  // The library was just cut back to its first entry, so loading again does not pile up materials.
  // This index is therefore 1, and material 0 of the file lands at library index 1.
  const int firstMaterial = static_cast<int>(materials.size());
  for (const tinyobj::material_t& m : reader.GetMaterials()) {
    SceneMaterial material;
    material.name = m.name;
    material.ambient = ToRgba(m.ambient);
    // The opacity of the material travels in the alpha of the diffuse colour; the ambient and
    // specular alphas stay 1.
    material.diffuse = ToRgba(m.diffuse, static_cast<float>(m.dissolve));
    material.specular = ToRgba(m.specular);
    material.shininess = static_cast<float>(m.shininess);
    materials.push_back(material);
  }

  // Triangles bucketed by material so each material is drawn as one batch.
  const Vec3f shift{-mid[0], -mid[1], -mid[2]};
  // Bucket numbers equal indices into materials, which lets a bucket number serve directly as the
  // group's material below.
  std::vector<std::vector<Vec3f>> bucketPositions(materials.size());
  std::vector<std::vector<Vec3f>> bucketNormals(materials.size());
  auto vertexAt = [&](int index) {
    const std::size_t i = static_cast<std::size_t>(index) * 3;
    return Vec3f{static_cast<float>(vertices[i]), static_cast<float>(vertices[i + 1]),
                 static_cast<float>(vertices[i + 2])};
  };
  for (const auto& shape : reader.GetShapes()) {
    const auto& mesh = shape.mesh;
    // The corners of all faces lie in one flat list, so offset has to advance by n for skipped
    // faces too, or every later face would read the wrong corners.
    std::size_t offset = 0;
    for (std::size_t f = 0; f < mesh.num_face_vertices.size(); ++f) {
      const std::size_t n = mesh.num_face_vertices[f];
      if (n != 3) {  // degenerate face left over by triangulation
        offset += n;
        continue;
      }
      // A face without a material has id -1 and falls into bucket 0, as does an id beyond the
      // library. Id 2 goes to bucket 3.
      const int id = mesh.material_ids.empty() ? -1 : mesh.material_ids[f];
      const std::size_t bucket =
          (id >= 0 && firstMaterial + id < static_cast<int>(materials.size()))
              ? static_cast<std::size_t>(firstMaterial + id)
              : 0;
      Vec3f p[3];
      for (int k = 0; k < 3; ++k) p[k] = vertexAt(mesh.indices[offset + k].vertex_index) + shift;
      // The flat normal follows the corner order by the right-hand rule. It stays a zero vector
      // for a triangle without area, because Normalised returns such input unchanged.
      const Vec3f faceNormal = Normalised(Cross(p[1] - p[0], p[2] - p[0]));
      for (int k = 0; k < 3; ++k) {
        const int ni = mesh.indices[offset + k].normal_index;
        Vec3f normal = faceNormal;
        // A corner without a normal has a negative index and keeps the flat face normal. The bound
        // covers all three components.
        if (ni >= 0 && static_cast<std::size_t>(ni) * 3 + 2 < attrib.normals.size()) {
          const std::size_t i = static_cast<std::size_t>(ni) * 3;
          normal = Normalised({static_cast<float>(attrib.normals[i]),
                               static_cast<float>(attrib.normals[i + 1]),
                               static_cast<float>(attrib.normals[i + 2])});
        }
        bucketPositions[bucket].push_back(p[k]);
        bucketNormals[bucket].push_back(normal);
      }
      offset += n;
    }
  }

  HeadMesh mesh;
  // Declared outside the bucket loop, so corners are shared across materials as well. The match is
  // exact, on position and normal together: a cube corner with flat normals stays three vertices.
  std::map<std::array<float, 6>, std::uint32_t> shared;
  for (std::size_t b = 0; b < bucketPositions.size(); ++b) {
    if (bucketPositions[b].empty()) continue;
    HeadMesh::Group group;
    group.material = static_cast<int>(b);
    // Taken before the bucket's indices are appended, so it marks where they start. If the first
    // bucket has 300 corners, the next group starts at 300.
    group.firstIndex = static_cast<std::uint32_t>(mesh.indices.size());
    group.indexCount = static_cast<std::uint32_t>(bucketPositions[b].size());
    for (std::size_t i = 0; i < bucketPositions[b].size(); ++i) {
      const Vec3f& p = bucketPositions[b][i];
      const Vec3f& n = bucketNormals[b][i];
      // The value offered is the index the vertex would get if appended now. For a known key
      // nothing is inserted and the iterator leads to the earlier index.
      const auto [it, added] = shared.try_emplace(
          {p.x, p.y, p.z, n.x, n.y, n.z}, static_cast<std::uint32_t>(mesh.positions.size()));
      if (added) {
        mesh.positions.push_back(p);
        mesh.normals.push_back(n);
      }
      mesh.indices.push_back(it->second);
    }
    mesh.groups.push_back(group);
  }

  headModel.mesh = std::move(mesh);
  headModel.shift = shift;
  // A largest half-extent of 45 gives a scale of 0.02, which brings that side to 0.9, just inside
  // the unit sphere.
  headModel.scale = static_cast<float>(0.9L / r);
  headModel.rotation = Mat3f::Identity();
  headModel.loaded = true;
  // SceneView::DrawHead compares this number with the one it last uploaded, so the mesh has to be
  // complete before it changes.
  ++headModel.revision;
  return {};
}

}  // namespace ahrs

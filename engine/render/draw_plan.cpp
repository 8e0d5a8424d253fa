/*
 * Turns a frame's command list into batches that the backend can draw with one call each. Opaque
 * meshes with the same mesh and look are gathered into one instanced batch, transparent meshes
 * keep their own batch and place, and neighbouring strips or UI quads are merged. PlanDraws first
 * assigns entries to groups while counting them, then Lay turns the counts into runs of indices;
 * the same two steps serve the shadow casters. The batches refer to commands and members by index,
 * so those lists must stay as they are until the frame is drawn.
 */
#include "engine/render/mesh.h"
#include "engine/render/render_backend.h"

namespace engine {

namespace {
std::int64_t Triangles(const Mesh* mesh) { return mesh ? static_cast<std::int64_t>(mesh->indices.size() / 3) : 0; }

// Merging needs vertices that follow on directly: a batch with first 6 and count 6 takes a command
// that starts at 12, but not one at 18. UI quads must also share the texture and clip rectangle,
// because a single draw call has just one of each.
bool Joins(const DrawCommand& prev, const DrawBatch& batch, const DrawCommand& c) {
  if (c.kind != prev.kind || c.first != batch.first + batch.count) return false;
  if (c.kind == DrawKind::WorldStrip) return true;
  return c.kind == DrawKind::UiQuads && c.texture == prev.texture && c.clipped == prev.clipped &&
         (!c.clipped || c.clip == prev.clip);
}

// Puts entry i into the group of its mesh and look, in order of first appearance; a new group's
// batch is added to `batches` where the entry stands. Few groups: a linear search is enough.
void Assign(DrawPlan& plan, std::vector<DrawBatch>& batches, std::uint32_t i, const Mesh* mesh, bool lit, bool fog,
            Surface surface, std::size_t& last) {
  auto same = [&](const DrawPlan::Group& g) {
    return g.mesh == mesh && g.lit == lit && g.fog == fog && g.surface == surface;
  };
  // Tries the group of the previous entry first, since neighbours often look alike. The bounds
  // check covers the start, when there is no group yet; an index equal to the group count means
  // not found.
  std::size_t g = last < plan.groups.size() && same(plan.groups[last]) ? last : plan.groups.size();
  if (g == plan.groups.size())
    for (std::size_t k = 0; k < plan.groups.size(); ++k)
      if (same(plan.groups[k])) {
        g = k;
        break;
      }
  if (g == plan.groups.size()) {
    // The group remembers where its batch stands, as other batches may be added behind it. First
    // and count stay 0 until Lay fills them in.
    plan.groups.push_back({mesh, lit, fog, surface, 0, 0, batches.size()});
    batches.push_back({i, 0, 0});
  }
  ++plan.groups[g].count;
  plan.groupOf[i] = static_cast<std::uint32_t>(g);
  last = g;
}

// Gives each group its run of `members` after the `members.size()` entries already there, and
// fills the runs with the entries `grouped` picks, in list order.
template <class Grouped>
void Lay(DrawPlan& plan, std::vector<DrawBatch>& batches, std::vector<std::uint32_t>& members, std::uint32_t n,
         Grouped grouped) {
  auto offset = static_cast<std::uint32_t>(members.size());
  for (DrawPlan::Group& g : plan.groups) {
    g.offset = offset;
    offset += g.count;
    batches[g.at].first = g.offset;
    batches[g.at].count = g.count;
    // From here on the count serves as a write position and grows back to its old value below.
    // With 4 members present and groups of 2 and 3, the offsets are 4 and 6 and the list grows to
    // 9.
    g.count = 0;
  }
  members.resize(offset);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!grouped(i)) continue;
    DrawPlan::Group& g = plan.groups[plan.groupOf[i]];
    members[g.offset + g.count++] = i;
  }
}
}  // namespace

void PlanDraws(FrameData& frame) {
  DrawPlan& plan = frame.plan;
  plan.shadow.clear();
  plan.main.clear();
  plan.members.clear();
  plan.shadowMembers.clear();
  plan.groups.clear();
  plan.groupOf.assign(frame.commands.size(), 0);
  plan.draws = 0;
  plan.triangles = 0;

  const auto commands = static_cast<std::uint32_t>(frame.commands.size());
  // Assign and Lay must agree on which entries are grouped, so both use this one test. Lay reads
  // groupOf for what it accepts, and for other entries that still holds the filler 0.
  auto grouped = [&](std::uint32_t i) {
    const DrawCommand& c = frame.commands[i];
    return c.kind == DrawKind::Mesh && c.pass != DrawPass::Transparent && c.mesh;
  };
  std::size_t last = 0;
  for (std::uint32_t i = 0; i < commands; ++i) {
    const DrawCommand& c = frame.commands[i];
    if (grouped(i)) {
      Assign(plan, plan.main, i, c.mesh, c.lit, c.fog, c.surface, last);
    } else if (c.kind == DrawKind::Mesh) {
      if (!c.mesh) continue;
      // A transparent mesh's own slot; the groups' runs follow all of these.
      plan.main.push_back({i, static_cast<std::uint32_t>(plan.members.size()), 1});
      plan.members.push_back(i);
    } else if (c.kind == DrawKind::WorldStrip || c.kind == DrawKind::UiQuads) {
      if (c.count == 0) continue;
      if (!plan.main.empty() && Joins(frame.commands[plan.main.back().command], plan.main.back(), c))
        plan.main.back().count += c.count;
      else
        plan.main.push_back({i, c.first, c.count});
    } else {
      plan.main.push_back({i, 0, 0});  // the sky
    }
  }
  // Runs after the loop because the group sizes are not known earlier. Opaque A, transparent T,
  // opaque A gives the members 1, 0, 2: T has slot 0, and A's batch starts at 1 with count 2.
  Lay(plan, plan.main, plan.members, commands, grouped);
  for (const DrawBatch& b : plan.main) {
    const DrawCommand& c = frame.commands[b.command];
    if (c.kind == DrawKind::Mesh)
      plan.triangles += Triangles(c.mesh) * b.count;
    else if (c.kind == DrawKind::Sky)
      plan.triangles += 1;
    else
      plan.triangles += b.count / 3;
  }
  plan.draws = static_cast<int>(plan.main.size());

  if (frame.shadows != ShadowKind::Map) return;
  const auto casters = static_cast<std::uint32_t>(frame.shadowCasters.size());
  auto casting = [&](std::uint32_t i) { return frame.shadowCasters[i].mesh != nullptr; };
  // The main batches have their runs by now, so the group list can be used again for the casters.
  plan.groups.clear();
  plan.groupOf.assign(casters, 0);
  last = 0;
  for (std::uint32_t i = 0; i < casters; ++i)
    if (casting(i)) Assign(plan, plan.shadow, i, frame.shadowCasters[i].mesh, false, false, Surface::Plain, last);
  Lay(plan, plan.shadow, plan.shadowMembers, casters, casting);
  for (const DrawBatch& b : plan.shadow) plan.triangles += Triangles(frame.shadowCasters[b.command].mesh) * b.count;
  plan.draws += static_cast<int>(plan.shadow.size());
}

}  // namespace engine

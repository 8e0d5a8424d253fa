#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/graphic.h"
#include "engine/ui/screen.h"

namespace engine {

void Canvas::Awake() {
  if (!GetComponent<RectTransform>()) gameObject().AddComponent<RectTransform>();
  // Lay out at once so that children placed before the first frame see the real canvas size.
  Screen& screen = world().GetService<Screen>();
  UpdateLayout(screen.width(), screen.height());
}

bool Canvas::isRootCanvas() const {
  for (Transform* p = transform().parent(); p; p = p->parent())
    if (p->gameObject().GetComponent<Canvas>()) return false;
  return true;
}

namespace {
void SyncTree(GameObject& o) {
  if (!o.activeSelf()) return;
  if (auto* r = o.GetComponent<RectTransform>()) r->SyncLayout();
  for (GameObject* child : o.transform().children()) SyncTree(*child);
}
}  // namespace

void Canvas::UpdateLayout(int screenWidth, int screenHeight) {
  if (isRootCanvas()) {
    float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    float rw = std::max(1.0f, referenceResolution.x), rh = std::max(1.0f, referenceResolution.y);
    float logW = std::log2(w / rw), logH = std::log2(h / rh);
    scaleFactor_ = std::pow(2.0f, logW + (logH - logW) * mathf::Clamp01(matchWidthOrHeight));
    Transform& t = transform();
    t.SetLocalPosition({w * 0.5f, h * 0.5f, 0});
    t.SetLocalRotation(Quaternion::identity());
    t.SetLocalScale({scaleFactor_, scaleFactor_, 1});
    if (auto* r = GetComponent<RectTransform>()) {
      r->SetPivot({0.5f, 0.5f});
      r->SetSizeDelta({w / scaleFactor_, h / scaleFactor_});
    }
    // The canvas itself is placed above; only its children follow anchors.
    for (GameObject* child : gameObject().transform().children()) SyncTree(*child);
  }
}

namespace {
struct Batch {
  int order;
  std::size_t sequence;
  std::vector<Graphic*> graphics;
};

void Collect(GameObject& o, Batch& batch, std::vector<Batch>& batches, bool isBatchRoot);

// Starts a batch of its own for the canvas on `o` and fills it from o's subtree. The batch is
// filled outside the vector, since nested canvases append batches while it is being filled.
void CollectBatch(GameObject& o, const Canvas& canvas, std::vector<Batch>& batches) {
  std::size_t index = batches.size();
  batches.push_back({canvas.sortingOrder, index, {}});
  Batch b = std::move(batches[index]);
  Collect(o, b, batches, true);
  batches[index] = std::move(b);
}

void Collect(GameObject& o, Batch& batch, std::vector<Batch>& batches, bool isBatchRoot) {
  if (!o.activeSelf()) return;
  if (!isBatchRoot) {
    if (auto* c = o.GetComponent<Canvas>(); c && c->enabled() && c->overrideSorting) {
      CollectBatch(o, *c, batches);
      return;
    }
  }
  for (Graphic* g : o.GetComponents<Graphic>())
    if (g->enabled()) batch.graphics.push_back(g);
  for (GameObject* child : o.transform().children()) Collect(*child, batch, batches, false);
}
}  // namespace

std::vector<Graphic*> CollectGraphicsInDrawOrder(World& world) {
  std::vector<Batch> batches;
  for (GameObject* root : world.roots()) {
    if (!root->activeSelf()) continue;
    // Root canvases may sit below plain objects; find each topmost canvas.
    std::vector<GameObject*> stack{root};
    while (!stack.empty()) {
      GameObject* o = stack.back();
      stack.pop_back();
      if (!o->activeSelf()) continue;
      if (auto* c = o->GetComponent<Canvas>(); c && c->enabled()) {
        CollectBatch(*o, *c, batches);
        continue;
      }
      const auto& kids = o->transform().children();
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
  }
  std::stable_sort(batches.begin(), batches.end(), [](const Batch& a, const Batch& b) {
    return a.order != b.order ? a.order < b.order : a.sequence < b.sequence;
  });
  std::vector<Graphic*> out;
  for (auto& b : batches) out.insert(out.end(), b.graphics.begin(), b.graphics.end());
  return out;
}

void UpdateCanvasLayouts(World& world) {
  Screen& screen = world.GetService<Screen>();
  for (Canvas* c : world.FindObjectsOfType<Canvas>())
    if (c->enabled() && c->isRootCanvas()) c->UpdateLayout(screen.width(), screen.height());
}

}  // namespace engine

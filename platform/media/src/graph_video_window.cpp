/*
 * Passes window calls made on the graph to the first filter that offers IVideoWindow. Each public
 * method wraps its arguments in a lambda, and WithVideoWindow finds the filter and runs the lambda
 * on it, so the result is the filter's own, or E_NOINTERFACE when no filter has the interface.
 * Nothing is cached: the lookup is repeated on every call and follows changes to the graph.
 */
#include "filter_graph.h"

namespace zun::media::detail {

HRESULT CFilterGraph::put_Owner(OAHWND owner) {
  return WithVideoWindow([&](IVideoWindow* window) { return window->put_Owner(owner); });
}

HRESULT CFilterGraph::get_Owner(OAHWND* owner) {
  return WithVideoWindow([&](IVideoWindow* window) { return window->get_Owner(owner); });
}

HRESULT CFilterGraph::put_WindowStyle(LONG style) {
  return WithVideoWindow([&](IVideoWindow* window) { return window->put_WindowStyle(style); });
}

HRESULT CFilterGraph::get_WindowStyle(LONG* style) {
  return WithVideoWindow([&](IVideoWindow* window) { return window->get_WindowStyle(style); });
}

HRESULT CFilterGraph::put_MessageDrain(OAHWND drain) {
  return WithVideoWindow([&](IVideoWindow* window) { return window->put_MessageDrain(drain); });
}

HRESULT CFilterGraph::get_MessageDrain(OAHWND* drain) {
  return WithVideoWindow([&](IVideoWindow* window) { return window->get_MessageDrain(drain); });
}

HRESULT CFilterGraph::put_Visible(LONG visible) {
  return WithVideoWindow([&](IVideoWindow* window) { return window->put_Visible(visible); });
}

HRESULT CFilterGraph::get_Visible(LONG* visible) {
  return WithVideoWindow([&](IVideoWindow* window) { return window->get_Visible(visible); });
}

HRESULT CFilterGraph::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
  return WithVideoWindow([&](IVideoWindow* window) { return window->SetWindowPosition(left, top, width, height); });
}

HRESULT CFilterGraph::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  return WithVideoWindow([&](IVideoWindow* window) { return window->GetWindowPosition(left, top, width, height); });
}

// lock_ is held only while the filter pointers are copied. The window call runs without it, so a
// slow window does not block the graph, and the copies keep the filters alive if they are removed
// meanwhile.
template <typename Call>
HRESULT CFilterGraph::WithVideoWindow(Call call) {
  std::vector<ComPtr<IBaseFilter>> filters;
  {
    CAutoLock lock(&lock_);
    for (const Entry& entry : filters_) filters.push_back(entry.filter);
  }
  for (const ComPtr<IBaseFilter>& filter : filters) {
    ComPtr<IVideoWindow> window;
    // The order of filters_ decides: with two video windows in the graph only the first is
    // reached.
    if (SUCCEEDED(filter->QueryInterface(IID_IVideoWindow, window.PutVoid()))) return call(window.Get());
  }
  return E_NOINTERFACE;
}

}  // namespace zun::media::detail

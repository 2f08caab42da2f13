// The EIT filter (qeleit): its class ids, IZunEit and the completion message.
//
// The filter collects the EIT sections of the services EIT.ini lists into the object tree of
// eit/eit_objects.h. Readers call LockTree before GetService and UnlockTree when they are
// done with the objects: a reset frees the tree only while no reader holds it.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "eit/eit_objects.h"
#include "ui/messages.h"
#include "win/types.h"

inline constexpr CLSID CLSID_ZunEit = zun::com::MakeGuid("{99A4E625-DDAF-45F1-B2AC-2064A9F7EA83}");
inline constexpr CLSID CLSID_ZunEitPage = zun::com::MakeGuid("{77A9F1ED-1314-4628-8BAC-C740A5D7AC60}");
inline constexpr IID IID_IZunEit = zun::com::MakeGuid("{2568D8C4-B8B0-4C4A-909F-1D04787ECB60}");

// Posted to the notification window once every listed service is complete.
inline constexpr UINT WM_ZUN_EIT_COMPLETE = 0x800;

struct IZunEit : IUnknown {
  static constexpr const IID& iid = IID_IZunEit;
  // The service at `index` of the loaded list; null past its end.
  virtual zun::eit::CEitService* GetService(int index) = 0;
  virtual int IsComplete() = 0;
  virtual int Reset() = 0;
  virtual void SetScheduleMode(int schedule) = 0;
  virtual int IsLoaded() = 0;
  virtual void SetNotifyWindow(HWND window) = 0;
  // Shared hold on the object tree for readers.
  virtual void LockTree() = 0;
  virtual void UnlockTree() = 0;
};

/*
 * Holds the shared state and its mutex as function-local statics, created on first use, and
 * manages the references a property context owns.
 */
#include "settings/video_codec_state.h"

VideoCodecState& SharedVideoCodecState() {
  static VideoCodecState state;
  return state;
}

std::recursive_mutex& VideoCodecStateMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

CodecPropertyContext::~CodecPropertyContext() {
  if (services) services->Release();
  if (vault) vault->Release();
  if (hostCallback) hostCallback->Release();
  if (lexon) lexon->RemoveClientRef();
}

void CodecPropertyContext::Attach(IVServicesManager* s, IVPropertyVault* v, LexonService* l, VideoCodecState* st) {
  if (l) l->AddClientRef();
  lexon = l;
  if (v) v->AddRef();
  vault = v;
  if (s) s->AddRef();
  services = s;
  state = st;
}

void CodecPropertyContext::SetHostCallback(StreamContext* host) {
  // The new reference is taken before the old one is released, so setting the same host again
  // cannot free it.
  if (host) host->AddRef();
  if (hostCallback) hostCallback->Release();
  hostCallback = host;
}

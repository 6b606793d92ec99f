#pragma once
// The module state of the act-coding frame, in one place: the loaded referential (null when
// none) and whether it holds user modifications not yet saved. The registry of zone
// descriptions is the one static object `interfaceApp`.
class Referentiel;
class Interface;

struct EtatVOD {
  Referentiel* referentiel = nullptr;
  bool modification = false;
};

EtatVOD& etatVOD();
extern Interface interfaceApp;

// The session twins of the digests and of the insertion of signatures computed outside the
// framework.
#include "jumeau_session.h"
#include "sessions_kob.h"
#include "signature_externe.h"

using namespace kob::sessions;

// The functions here share one shape: each gives jumeau its trace name, both flags at Oui and a
// lambda. jumeau runs the lambda only if the session's zone was read with status 0, then hands
// over what the operation left in o and t. Capturing by reference holds because jumeau calls the
// lambda before it returns.
uint16_t SIS_CalculerHashFactureAssure(const char* a, unsigned int uiSession) {
  return jumeau("SIS_CalculerHashFactureAssure", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_CalculerHashFactureAssure(a, in, taille, o, t);
                });
}

uint16_t SIS_CalculerHashFacturePS(const char* a, unsigned int uiSession) {
  return jumeau("SIS_CalculerHashFacturePS", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_CalculerHashFacturePS(a, in, taille, o, t);
                });
}

uint16_t SIS_CalculerHashLot(const char* a, unsigned int uiSession) {
  return jumeau("SIS_CalculerHashLot", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_CalculerHashLot(a, in, taille, o, t);
                });
}

// When the session refuses the read, for example with 0xF807, the lambda is skipped but the output
// step still runs, with a null zone and size 0. It writes nothing, so 0xF807 comes back unchanged.
uint16_t SIS_AjouterSignatureAssureFacture(unsigned int uiSession) {
  return jumeau("SIS_AjouterSignatureAssureFacture", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_AjouterSignatureAssureFacture(in, taille, o, t);
                });
}

uint16_t SIS_AjouterSignaturePSFacture(unsigned int uiSession) {
  return jumeau("SIS_AjouterSignaturePSFacture", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_AjouterSignaturePSFacture(in, taille, o, t);
                });
}

// The literal is only the name shown in the traces; it must be kept in step with the function by
// hand.
uint16_t SIS_AjouterSignaturePSLot(unsigned int uiSession) {
  return jumeau("SIS_AjouterSignaturePSLot", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_AjouterSignaturePSLot(in, taille, o, t);
                });
}

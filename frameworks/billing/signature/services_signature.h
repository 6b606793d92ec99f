#pragma once
// The reader-layer services that the patient-card control calls (services_attendus.h), in one
// table so that tests can put a reader of their own in place while the reader layer is not built.
#include "lecteurs_mgc.h"
#include "services_attendus.h"

namespace kob {

struct ServicesSignature {
  decltype(&usLECLireDV) lire_dv;
  // The session of a card in its reader (carte::sessionCarte), which decides whether a card's
  // kept read stands.
  decltype(&carte::sessionCarte) session_carte;
};
const ServicesSignature& services_signature();
namespace essai {
// Null restores the reader layer's own services.
void remplacer_services_signature(const ServicesSignature* services);
}  // namespace essai

// Forgets the cards' reads kept for their sessions (controles_cartes.cpp): the next control of
// each card reads it again.
void oublier_lectures_cartes();
void oublier_lecture_patient();

// While one is held, the patient card's control takes its kept read without checking the card's
// session, and leaves that session to the holder (session_patient_a_confirmer, null when the
// control read the card), who checks it in its own connection to the card and, when the card left
// it, forgets the read and controls again.
class ConfirmationDiffereePatient {
 public:
  ConfirmationDiffereePatient();
  ~ConfirmationDiffereePatient();
  ConfirmationDiffereePatient(const ConfirmationDiffereePatient&) = delete;
  ConfirmationDiffereePatient& operator=(const ConfirmationDiffereePatient&) = delete;
};
const carte::SessionCarte* session_patient_a_confirmer();

}  // namespace kob

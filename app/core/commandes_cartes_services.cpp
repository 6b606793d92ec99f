// The services of the card-reading commands: their fallbacks and installation.
#include <cstring>

#include "code_porteur_garde.h"
#include "commandes_cartes_interne.h"
#include "cps_pkcs11.h"
#include "services_installables.h"

namespace {

// The practitioner, patient, invoice-builder, batch and teleservice subsystems are not built:
// each call is named in the analysis trace and answers a failure, so that a step that was not
// done never passes for done.
int32_t preparer_lecture_repli(int32_t, int64_t, char* ps, char* lecteur, char*) {
  Service_NonDisponible("CommandesCartes.PS_PreparerLecture");
  // Both output buffers are turned into empty strings before the failure is returned, so a caller
  // that prints them or passes them on finds a terminated string.
  ps[0] = lecteur[0] = '\0';
  return 1;
}
int32_t choisir_situation_repli(int64_t, uint8_t*, uint64_t, uint64_t*) {
  Service_NonDisponible("CommandesCartes.PS_ChoisirSituation");
  // A non-zero answer means that no billing situation was settled, so the practitioner is refused
  // rather than accepted by default.
  return 1;
}
int32_t infos_cps_repli(const char*) {
  Service_NonDisponible("CommandesCartes.PS_EcrireInfosCPS");
  return 1;
}
int32_t fichier_ps_repli(const char*) {
  Service_NonDisponible("CommandesCartes.PS_SelectionnerFichier");
  return 1;
}
int32_t flux_ps_repli(int64_t, uint8_t** zone, uint64_t* longueur) {
  // The outputs are cleared as well as the failure returned, because callers look at them whatever
  // the result: lire_patient, with the same kind of service, traces the length and releases the
  // zone when its pointer is not null.
  Service_NonDisponible("CommandesCartes.PS_DefinirDepuisFluxPS");
  *zone = nullptr;
  *longueur = 0;
  return 1;
}
int32_t auxiliaire_repli(int64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesCartes.PS_AuxiliaireValider");
  return 1;
}
void numero_repli(const uint8_t*, uint64_t, char* sortie, std::size_t taille) {
  Service_NonDisponible("CommandesCartes.NumeroFacturationPS");
  // The terminator is written only if the buffer has room for one; with a size of 0, sortie is
  // left untouched.
  if (taille != 0) sortie[0] = '\0';
}
void identifiant_repli(const uint8_t*, uint64_t, char* sortie, std::size_t taille) {
  Service_NonDisponible("CommandesCartes.IdentifiantPS");
  if (taille != 0) sortie[0] = '\0';
}
int32_t fichier_patient_repli(const char*) {
  Service_NonDisponible("CommandesCartes.Patient_SelectionnerFichier");
  return 1;
}
int32_t flux_patient_repli(int64_t, uint8_t** zone, uint64_t* longueur) {
  // With a null zone and a length of 0, lire_patient allocates nothing, releases nothing and
  // reports a failed definition.
  Service_NonDisponible("CommandesCartes.Patient_DefinirDepuisFlux");
  *zone = nullptr;
  *longueur = 0;
  return 1;
}
int32_t date_lecture_repli(int32_t, char* ps, char* lecteur, char*, int32_t) {
  Service_NonDisponible("CommandesCartes.DefinirDateLecture");
  // The date argument is left as the caller set it. The result 1 is what stops lire_orbile before
  // the card is read, and date_reference before the definition goes on.
  ps[0] = lecteur[0] = '\0';
  return 1;
}
int32_t selectionner_repli(int64_t, const uint8_t*, uint64_t, int32_t) {
  Service_NonDisponible("CommandesCartes.SelectionnerBeneficiaire");
  // Non-zero stands for "no beneficiary chosen": beneficiaire_choisi then releases the patient
  // zones and reports the card as not read, unless the host had asked for no selection.
  return 1;
}
int32_t rang_repli(int64_t, const uint8_t*, uint64_t, int32_t) {
  Service_NonDisponible("CommandesCartes.DefinirRangBeneficiaire");
  return 1;
}
int32_t patient_par_repli(int64_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesCartes.EcrirePatientPar");
  return 0;
}
void texte_beneficiaire_repli(const uint8_t*, uint64_t, int32_t, char* sortie,
                              std::size_t taille) {
  Service_NonDisponible("CommandesCartes.TexteBeneficiaire");
  if (taille != 0) sortie[0] = '\0';
}
int32_t relire_patient_repli(int64_t, uint8_t** zone, uint64_t* longueur) {
  // relire_patient_facture tests the result before it builds any zone, so the cleared outputs
  // matter for its trace and for its release of the zone, which are reached on failure too.
  Service_NonDisponible("CommandesCartes.Facture_RelirePatient");
  *zone = nullptr;
  *longueur = 0;
  return 1;
}
int32_t recharger_actes_repli(int64_t) {
  Service_NonDisponible("CommandesCartes.Facture_RechargerActes");
  return 1;
}
// No teleservice runs while their subsystem is absent: no online rights request is in
// progress, and no relay runs without its client.
int32_t aucun() { return 0; }
int32_t adri_repli(int64_t, int32_t) {
  // Reached when an automatic request is due, since the fallback of ADRi_EnCours answers 0, that
  // is, no request in progress.
  Service_NonDisponible("CommandesCartes.ADRi_Requete");
  return 1;
}
int32_t insi_repli(int64_t) {
  Service_NonDisponible("CommandesCartes.INSi_RequetePatient");
  return 1;
}
void insi_effacer_repli() { Service_NonDisponible("CommandesCartes.INSi_EffacerReponse"); }
int32_t aldi_repli(int64_t) {
  Service_NonDisponible("CommandesCartes.ALDi_RequeteAutomatique");
  return 1;
}
void aldi_effacer_repli() { Service_NonDisponible("CommandesCartes.ALDi_EffacerReponse"); }
int32_t ecarte_repli(int64_t) {
  Service_NonDisponible("CommandesCartes.ECarte_ContexteAuthentification");
  return 1;
}
void ecarte_liberer_repli() { Service_NonDisponible("CommandesCartes.ECarte_LibererReponse"); }
int32_t relais_repli(int64_t) {
  Service_NonDisponible("CommandesCartes.Relais_LecteurDistant");
  return 0;
}
void fermer_session() { Cps_FermerSessionCourante(); }
// A session the card opened with the practitioner's code: the code is kept for the run, so that
// the secure client's later uses of the card need not ask again.
uint16_t ouvrir_session(const char* code) {
  // A null or empty code is still passed on to the opening. The code is kept only after an opening
  // that returned 0, so a refused code is not remembered, and the null test comes before the first
  // character is read.
  const uint16_t r = Cps_OuvrirSessionCourante(code);
  if (r == 0 && code != nullptr && code[0] != '\0') CodePorteur_Memoriser(code);
  return r;
}
// Until the card side installs its session, the same opening: it has no other behaviour.
uint16_t ouvrir_session_repli(const char* code) { return ouvrir_session(code); }

// The initialisers are positional and must follow the order in which ServicesCommandesCartes
// declares its members. Several fallbacks share a signature, so two of them swapped would still
// compile and would answer for the wrong service. The value aucun appears twice, for ADRi_EnCours
// and for Relais_Actif.
const ServicesCommandesCartes kReplis{
    preparer_lecture_repli, choisir_situation_repli, infos_cps_repli,   fichier_ps_repli,
    flux_ps_repli,          auxiliaire_repli,        numero_repli,      identifiant_repli,
    fichier_patient_repli,
    flux_patient_repli,     date_lecture_repli,      selectionner_repli, rang_repli,
    patient_par_repli,      texte_beneficiaire_repli, relire_patient_repli,
    recharger_actes_repli,  aucun,                   adri_repli,        insi_repli,
    insi_effacer_repli,     aldi_repli,              aldi_effacer_repli, ecarte_repli,
    ecarte_liberer_repli,   aucun,                   relais_repli,      fermer_session,
    ouvrir_session_repli};

using thelvane::runtime::Service;
using S = ServicesCommandesCartes;

// The table is a local static, built on the first call, so it exists whichever static initialiser
// or command asks for it first. A service added to the structure needs a fallback in kReplis and a
// named entry here, which ties the name to its member.
auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "CommandesCartes",
      kReplis,
      Service{"PS_PreparerLecture", &S::PS_PreparerLecture},
      Service{"PS_ChoisirSituation", &S::PS_ChoisirSituation},
      Service{"PS_EcrireInfosCPS", &S::PS_EcrireInfosCPS},
      Service{"PS_SelectionnerFichier", &S::PS_SelectionnerFichier},
      Service{"PS_DefinirDepuisFluxPS", &S::PS_DefinirDepuisFluxPS},
      Service{"PS_AuxiliaireValider", &S::PS_AuxiliaireValider},
      Service{"NumeroFacturationPS", &S::NumeroFacturationPS},
      Service{"IdentifiantPS", &S::IdentifiantPS},
      Service{"Patient_SelectionnerFichier", &S::Patient_SelectionnerFichier},
      Service{"Patient_DefinirDepuisFlux", &S::Patient_DefinirDepuisFlux},
      Service{"DefinirDateLecture", &S::DefinirDateLecture},
      Service{"SelectionnerBeneficiaire", &S::SelectionnerBeneficiaire},
      Service{"DefinirRangBeneficiaire", &S::DefinirRangBeneficiaire},
      Service{"EcrirePatientPar", &S::EcrirePatientPar},
      Service{"TexteBeneficiaire", &S::TexteBeneficiaire},
      Service{"Facture_RelirePatient", &S::Facture_RelirePatient},
      Service{"Facture_RechargerActes", &S::Facture_RechargerActes},
      Service{"ADRi_EnCours", &S::ADRi_EnCours},
      Service{"ADRi_Requete", &S::ADRi_Requete},
      Service{"INSi_RequetePatient", &S::INSi_RequetePatient},
      Service{"INSi_EffacerReponse", &S::INSi_EffacerReponse},
      Service{"ALDi_RequeteAutomatique", &S::ALDi_RequeteAutomatique},
      Service{"ALDi_EffacerReponse", &S::ALDi_EffacerReponse},
      Service{"ECarte_ContexteAuthentification", &S::ECarte_ContexteAuthentification},
      Service{"ECarte_LibererReponse", &S::ECarte_LibererReponse},
      Service{"Relais_Actif", &S::Relais_Actif},
      Service{"Relais_LecteurDistant", &S::Relais_LecteurDistant},
      Service{"Cps_FermerSessionCourante", &S::Cps_FermerSessionCourante},
      Service{"Cps_OuvrirSessionCourante", &S::Cps_OuvrirSessionCourante}};
  return f;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool inscrite = (famille(), true);

}  // namespace

// The returned table lets a caller put back what it replaced: the tests keep it in SetUp and
// install it again in TearDown.
ServicesCommandesCartes CommandesCartes_DefinirServices(const ServicesCommandesCartes& services) {
  return famille().installer(services);
}

// The commands fetch their services through this at the time of the call, so a table installed
// later takes effect without anything else being told.
const ServicesCommandesCartes& cartes::services() { return famille().en_place(); }

// Completes the installed table instead of replacing it: the session members are filled in where
// they are null, and the other members go back as they were.
void cartes::installer_session() {
  // The CPS session belongs to the card side, which is built: named as installed.
  ServicesCommandesCartes s = famille().installes();
  // The null test keeps a closing function that someone has already installed, such as a test
  // double. The lambda captures nothing, which is what allows it to convert to the plain function
  // pointer of the table.
  if (s.Cps_FermerSessionCourante == nullptr) s.Cps_FermerSessionCourante = [] {
    Cps_FermerSessionCourante();
  };
  // This installs ouvrir_session itself, so a code that opens the session is also kept, as with
  // the fallback.
  if (s.Cps_OuvrirSessionCourante == nullptr) s.Cps_OuvrirSessionCourante = ouvrir_session;
  // s is a copy, so the changes above have no effect until it is installed.
  famille().installer(s);
}

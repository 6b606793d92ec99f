#pragma once
// The online rights acquisition (ADRi): for the selected beneficiary of the read patient card, one
// rights request to the statutory insurer's teleservice, its answer written to the flux OB.par,
// checked, and the patient rebuilt from it by the define-patient command (46) run nested, the
// complementary insurer by the define-AMC command (49) when the answer brings one. The state
// (ADR_AMO, ADR_DateRef, ADR_DateTime, ADR_AMC) goes to Patient.par, one line to the day's
// statistics file, and a same-day answer is kept for reuse (day index, "ADRi_<MessageID>.sim" of
// the simulation folder).
//
// Files of the interface directory: OB.par (the answer, removed at the end of every request that
// got that far) and AMC.par (its [AMC] section, input of command 49), both 0600: they hold the
// patient's identity and rights. Oppositions.par in the patient folder ([Répertoires] `OB`): one
// line per card the service declared opposed, inserted before "#FIN" under the file lock.
//
// Settings: section [ADRi] of the main profile (Automatique, Toujours_appeler,
// Interrogations_multiples, Outrepasse, Max_nb_jours, Capture_Signalement, Capture_Erreurs, Trace,
// URL, Host, Rootcert, Envelope, Body, Relecture, Facturation). TableADR (tables directory): key
// the code régime, column 1 a list of caisses or a text holding "Néant"/"Tout", column 2 "1" when
// an answer of another organism must be refused.
#include <cstddef>
#include <cstdint>

// The request. `automatique` 1 for the calls that follow a card read, a patient definition or an
// invoice, 0 for the menu command. 1 acquired or nothing to do, 0 skipped, refused or failed.
int32_t ADRi_Requete(int64_t fenetre, int32_t automatique);
// Frees the answer buffer of the last request; 1.
int32_t ADRi_LibererReponse();
// The error flag of the last request.
int32_t ADRi_EnErreur();
// The mode dialog (command 9406): "Automatique" and "Toujours_appeler" of [ADRi]; 1 confirmed.
int32_t ADRi_DialogueMode(int64_t fenetre);
// Writes the request header (beneficiary, régime and caisse) into the window.
void ADRi_EcrireEntete(int64_t fenetre);
// OB.par made afresh (0600) from the answer text, each line ended by CR LF. 1, 0 when it cannot
// be created.
int32_t ADRi_EcrireReponsePar(const char* reponse);
// 1 when an answer whose organism differs from the card's may be used (TableADR).
int32_t ADRi_AMOAcceptable(const char* regime, std::size_t longueur_regime, const char* caisse,
                           std::size_t longueur_caisse);

// What the request calls in other subsystems, replaceable by tests.
struct ServicesADRi {
  // 1 when the card-signature library is loaded (it rereads its version).
  int32_t (*pelv_charge)() = nullptr;
  // 1 when the practitioner's assertion is valid or could be built.
  int32_t (*assertion_cps)() = nullptr;
  // 1 when the card in the reader is the patient's; 1 when its assertion was built.
  int32_t (*carte_orbile_presente)() = nullptr;
  int32_t (*assertion_orbile)() = nullptr;
  // 1 while the electronic patient-card session is on and valid.
  int32_t (*session_ecarte)() = nullptr;
  // The teleservice exchange with flag word 0x88: 0 done, else its failure; the text in
  // `resultat`.
  int (*echanger)(int64_t fenetre, char* resultat, int32_t taille) = nullptr;
  // Runs a command at once (mode 1), inside the request.
  void (*executer)(int64_t fenetre, int32_t commande) = nullptr;
  // 1 when the flux holds an AMO service valid at the reference date.
  int32_t (*service_amo_valide)(const char* flux) = nullptr;
  // The question box: 2 "Oui", 3 "Non".
  int32_t (*question)(int64_t fenetre, const char* texte, const char* titre) = nullptr;
};
// Installs the services (null members keep theirs); answers those in place before.
ServicesADRi ADRi_DefinirServices(const ServicesADRi& services);

// Puts the request in place: commands 406 and 9406, the automatic requests of the card and
// invoice commands, the state readers of the patient records.
void ADRi_Installer();

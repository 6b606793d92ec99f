#pragma once
// The complementary insurer's rights request (IDB, information on the beneficiary's
// complementary rights): for the selected beneficiary, one request to its insurer's rights
// server (endpoint [IDB] `URL`/`Host`, found by the directory lookup), its answer checked for
// authenticity (request identifier, certificate, digests, chain, revocation, signature), then
// written where the billing reads it:
//
//   Patient.par   `Adherent` (`Adhérent` with accented names), `Date1`, `Date2` (JJ/MM/AA)
//   rights zone   the beneficiary's block (occurrence `Rang` of group 104 up to the next):
//                 112 (7 fields) and 114 (2 fields) added when missing; 109 f5/f6 (or 108 f1/f2
//                 when the block has 107 and no 109) the rights period, AAAAMMJJ0000; for a
//                 commitment numbered by the insurer ("090"): 114 f1 the number, 112 f1 its
//                 attachment indicator (one byte)
//   invoice zone  1321 f4 the commitment number blank-filled to 16, 1321 f5 first character the
//                 attachment indicator
//   main profile  [AMC] Formule_0 / Formuled_0 / Formuleh_0 (and _ATM, _ATEC), [AMC] Table,
//                 [Standard] IdReponseIbd, DateRefIDB
//   AMC.par       the insurer named for the commitment service (section AMC, 0600), taken by the
//                 AMC definition (command 49) run nested
//
// Every edit of the rights zone is made on a copy checked against the zone's capacity: an answer
// that does not fit is refused whole, the zone left as it was. A failed authenticity check
// applies nothing and answers 0.
//
// Command 408 runs the request (after the directory lookup when [SELAMC] `Annuaire_appel`), into
// a printed report when [SELAMC] `Debug`; command 9408 runs the commitment request (requete_clc.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "beneficiaires.h"

class StatistiqueAMC;

// The request into the text window `fenetre`: 1 the answer was applied, 0 not run, refused or
// failed.
int32_t IDB_Requete(int64_t fenetre);
// Frees the answer buffer; 1.
int32_t IDB_Terminer(int64_t fenetre);
// The banner: the beneficiary, then its régime, caisse, centre and complementary organism.
void IDB_EcrireEntete(int64_t fenetre);
// The three formulas of domain `domaine` ("ATM", "ATEC") read from [IDB] of the flux file,
// written to [AMC] Formule_<domaine>, Formuled_<domaine>, Formuleh_<domaine> when not empty.
void IDB_EcrireFormules(const char* flux, const char* domaine);

// ServiceAMC_DefinitionEnCours / ServiceAMC_MarquerDefinition: the nested AMC definition's flag,
// kept with the patient records (beneficiaires.h), whose definition reads it.
// 1 when the last rights answer named the commitment service CLC (and from the start of a
// commitment request until it drops the commitment).
int32_t ServiceAMC_CLCEnCours();
void ServiceAMC_MarquerCLC(int32_t valeur);
// 1 when field 1 of group 112 of the selected beneficiary's block of the rights zone is present,
// not empty and begins with '6'.
int32_t Beneficiaire_IndicateurIDB6();

struct ControleReponseAMC;

// What the rights and commitment requests call in other subsystems, replaceable by tests.
struct ServicesServiceAMC {
  // 1 when the card-signature library is loaded.
  int32_t (*pelv_charge)() = nullptr;
  // 1 when the practitioner's assertion of slot 2 is valid or could be signed.
  int32_t (*assertion_cps)() = nullptr;
  // 1 when a patient card is in the reader.
  int32_t (*carte_orbile_presente)() = nullptr;
  // The exchange (flag word 0x8): 0 done, else its failure; the text in `resultat`.
  int (*echanger)(int64_t fenetre, char* resultat, int32_t taille) = nullptr;
  // The answer's authenticity checks: true apply it, false stop.
  bool (*controler)(int64_t fenetre, const ControleReponseAMC& controle) = nullptr;
  // Runs a command at once, inside the request.
  void (*executer)(int64_t fenetre, int32_t commande) = nullptr;
  // The invoice's complementary insurer determined again: 1 done, 0 refused.
  int32_t (*determiner_amc)(int64_t fenetre, int32_t rang, char tp_amc, uint64_t drapeaux) = nullptr;
  // The card's complementary rights applied to the acts: 1 go on, 0 stop.
  int32_t (*actes_ob_amc)(int64_t fenetre, const uint8_t* droits, uint64_t utilise) = nullptr;
  // The smallest and largest act dates (AAAAMMJJ) of the invoice: 1 known, 0 not.
  int32_t (*bornes_dates)(const uint8_t* facture, uint64_t utilise, uint32_t* debut, uint32_t* fin) = nullptr;
  // Clears the invoice definition's flag that the directory search goes with, once the insurer
  // committed an amount without refusal.
  void (*effacer_drapeau_annuaire)() = nullptr;
  // The endpoint lookup of the rights and commitment servers, and its end.
  int32_t (*annuaire_rechercher)(int64_t fenetre) = nullptr;
  int32_t (*annuaire_terminer)(int64_t fenetre) = nullptr;
};
// Installs the services (null members keep theirs); answers those in place before.
ServicesServiceAMC ServiceAMC_DefinirServices(const ServicesServiceAMC& services);

// Puts commands 408 and 9408 in place and gives the AMC acts their commitment-service reader.
void ServiceAMC_Installer();

// -- shared with the commitment request ------------------------------------------------------------

namespace service_amc {

// "Services en ligne AMC".
const char* titre();
// The services in place.
const ServicesServiceAMC& services();
// Reported with the error flags.
void erreur(int64_t fenetre, const char* message);
// Recorded as a warning and shown.
void avertissement(int64_t fenetre, const char* message);
// The [Standard] keys of the request templates: `Orbile`, the request context (`Nom_LPS`,
// `Version_LPS`, `Domaine`: "CSTE" in a health centre), `CPS`; false (reported) when the card-signature library or the practitioner's assertion fails.
bool preparer_requete(int64_t fenetre);
// A date "JJ/MM/AA" or "JJ/MM/AAAA" as an AAAAMMJJ number; 0 when empty or not valid.
uint32_t date_aaaammjj(const std::string& date);
// Whole days from `avant` to `apres` (AAAAMMJJ).
int64_t jours_entre(uint32_t avant, uint32_t apres);
// The fields CONV, CSR (from the beneficiary's `NumComplEDI` of Patient.par), ID_PS ([PS]
// `ADELI`) and an empty one, after the common fields of the statistics line.
void champs_statistiques(StatistiqueAMC& stat);
// The formula of one kind ("Sd", "Ad", "Hc") of a domain from [IDB] of the flux: the action (at
// most 7 characters), then, with parameters, "$14", the parameters from their third character on
// and "$9$0$10$0$11$0$12$0$13$0$14$0"; at most 127 characters, a piece that does not fit left out.
std::string formule(const char* flux, const char* domaine, const char* suffixe);
// Copies [<section>] URL, Host, Rootcert, Envelope, Body to [Host] and [Requete] for the exchange
// (defaults RootcertC_OSI.pem, <section>env.txt, <section>body.txt).
void copier_serveur(const char* section);
// One exchange into the answer buffer (16384 bytes): the status line, the statistics fields, the
// answer flux file `flux`, the answer to the trace window and its readable part to `fenetre`.
// 0 done, else the exchange's failure.
int echanger(int64_t fenetre, StatistiqueAMC& stat, const char* flux, char* reponse, const char* en_cours,
             const char* terminee);
// The three formulas of a domain to [AMC] Formule_<suffixe_cle>, Formuled_, Formuleh_; an empty
// one written only when `toujours`.
void ecrire_formules(const char* flux, const char* domaine, const char* suffixe_cle, bool toujours);
// The window of the command that runs the request (the main window of the nested calls).
int64_t fenetre_commande();
// Runs command `code` at once with the command mode `mode` and parameter "H", the caller's mode,
// parameter and interaction flag kept; false when the command kept an error.
bool commande_imbriquee(int64_t fenetre, int32_t code, uint64_t mode);

// The selected beneficiary's block of the rights zone, edited on a copy: nothing reaches the
// zone before `appliquer`, and an edit that would not fit the zone's capacity is refused.
class BlocBeneficiaire {
 public:
  BlocBeneficiaire();
  int32_t rang() const { return rang_; }
  bool present() const;
  bool a(int32_t groupe) const;
  // Field n of the block's first group `groupe`; `present` false when absent.
  std::string champ(int32_t groupe, int32_t n, bool* present = nullptr) const;
  // Adds an empty group of k fields at the block's end when the block has none.
  bool ajouter_si_absent(int32_t groupe, int32_t k);
  // Replaces field n of the block's first group `groupe`; false when absent or out of room.
  bool ecrire(int32_t groupe, int32_t n, std::string_view valeur);
  // The period's start and end fields: 109 f5/f6, or 108 f1/f2 when the block has 107 and no
  // 109; group 0 when neither.
  int32_t groupe_periode() const;
  // Copies the block back into the rights zone and traces the zone.
  void appliquer() const;

 private:
  struct Etendue {
    uint64_t debut = 0, fin = 0;
  };
  Etendue etendue() const;
  int32_t rang_ = 1;
  std::vector<uint8_t> zone_;
  uint64_t utilise_ = 0;
};

// Field n of the invoice's group `groupe` (occurrence 1); `present` false when absent.
std::string champ_facture(int32_t groupe, int32_t n, bool* present = nullptr);
// Replaces it when the invoice zone has it and room for the value; false otherwise.
bool ecrire_facture(int32_t groupe, int32_t n, std::string_view valeur);
// The text blank-filled on the right to 16 characters.
std::string sur_16(std::string texte);

}  // namespace service_amc

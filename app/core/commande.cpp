#include "commande.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "beneficiaire_courant.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "etat_cartes.h"
#include "fenetres_texte.h"
#include "messages_postes.h"
#include "mode_commande.h"
#include "profils.h"
#include "retour.h"
#include "services_commande.h"
#include "table_commandes.h"
#include "visionneuse.h"

using namespace thelvane::cp1252;

int64_t hwndReturn = 0;
uint64_t Mode_KOB = 0;
char szParam_KOB[kTailleParamKOB] = {};
uint32_t Interact_en_cours = 0;
int32_t CarteDepuisFichier = 0;

ZoneGroupes ZonePS;
ZoneGroupes ZoneCartePatient;
ZoneGroupes ZoneDroitsPatient;

namespace {

// Panel field and state-light codes of the main window.
constexpr int32_t kChampEffacer = 1;
constexpr int32_t kChampMessage = 2;
constexpr int32_t kChampErreur = 3;
constexpr int32_t kChampPraticien = 11;
constexpr int32_t kChampPatient = 21;
constexpr int32_t kChampFacture = 41;
constexpr int32_t kPanneauPS = 10;
constexpr int32_t kPanneauPatient = 20;
constexpr int32_t kDrapeauErreur = 0x08;

// The complementary insurers' contracting portal when [SELAMC] Portail is empty. No address
// is known for every installation: the default names a reserved host that never resolves, so
// that a missing setting opens nothing real; the site's profile gives the portal's address.
constexpr const char* kPortailAMCParDefaut = "https://portail-amc.invalid/";

// Interaction bits whose command takes the CPS card-holder code from its parameter: the
// practitioner and patient card reads and the batch formatting take four leading digits, the
// portable terminal four digits from the second character.
constexpr uint64_t kBitsCodeEnTete = 0x2 | 0x4 | 0x80;
constexpr uint64_t kBitCodeSecondRang = 0x8000;

struct EtatDispatcher {
  std::array<GestionnaireCommande, 10000> gestionnaires{};  // by code, codes 0 to 9999
  // Commands running, the current one included: a command posted in mode 1 runs inside the one
  // that posted it.
  int32_t profondeur = 0;
  // The answer a posted command owes the host that asked for it (Commande_RepondreApres).
  CodeCommande reponse_due = 0;
  char lettre_due = 0;
};

EtatDispatcher& etat() {
  static EtatDispatcher e;
  return e;
}

void trace(const char* texte) { Fen_AjouterChaine(Fen_Trace(), texte); }

bool quatre_chiffres(const char* p) {
  for (int i = 0; i < 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(p[i]))) return false;
  return true;
}

// The parameter as traced: a card-holder code carried by it never reaches the trace window
// nor the journal, it is shown as "****".
std::string parametre_trace() {
  std::string p(szParam_KOB, strnlen(szParam_KOB, kTailleParamKOB));
  auto masquer = [&p](std::size_t debut) {
    if (p.size() >= debut + 4 && quatre_chiffres(p.c_str() + debut)) p.replace(debut, 4, "****");
  };
  if ((Mode_KOB & kBitsCodeEnTete) != 0) masquer(0);
  if ((Mode_KOB & kBitCodeSecondRang) != 0) masquer(1);
  return p;
}

void vider_fenetre_trace() {
  const int64_t f = Fen_Trace();
  if (Fen_LongueurTexte(f) > 1 && Fen_Verrouiller(f) == FEN_OK) {
    const int32_t n = Fen_NombreLignes(f);
    std::string texte;
    bool une_ligne = false;
    for (int32_t i = 0; i < n; ++i) {
      const char* ligne = Fen_Ligne(i);
      // The last line is unfinished; when empty it is only the end of the one before.
      if (ligne == nullptr || (i == n - 1 && ligne[0] == '\0')) continue;
      if (une_ligne) texte.push_back('\n');
      texte.append(ligne);
      une_ligne = true;
    }
    Fen_Deverrouiller();
    if (une_ligne) Commande_Services().ecrire_sortie(texte.c_str());
  }
  Fen_Vider(f);
}

void debut(int64_t fenetre, CodeCommande code) {
  char ligne[256];
  std::snprintf(ligne, sizeof ligne,
                ">> KOB_Command %s : id=%d, hwndReturn=%ld, Mode_KOB=%lu, Param=%s, "
                "Interact_en_cours=%u",
                NomCommande(code), code, static_cast<long>(hwndReturn),
                static_cast<unsigned long>(Mode_KOB), parametre_trace().c_str(),
                Interact_en_cours);
  trace("\n\n");
  trace(ligne);
  Commande_Services().journal_ecrire_date(fenetre, "#", ligne, "");
}

void fin(int64_t fenetre, CodeCommande code) {
  const ServicesCommande& s = Commande_Services();
  RedessinerFenetrePrincipale();
  Interact_en_cours = 0;
  char ligne[128];
  std::snprintf(ligne, sizeof ligne,
                ">> KOB_Command fin : id=%d, hwndReturn=%ld, Mode_KOB=%lx, Interact_en_cours=%u",
                code, static_cast<long>(hwndReturn), static_cast<unsigned long>(Mode_KOB),
                Interact_en_cours);
  const char* suite = hwndReturn == 0 ? "-->0" : "";
  trace("\n");
  trace(ligne);
  trace(suite);
  trace("\n");
  s.journal_ecrire_date(fenetre, "*", ligne, suite);
  // A kept error goes back to the caller once, from the outermost command: a command run inside
  // another leaves it kept, so that the outer one answers it (its own answer gives the kept error
  // priority) instead of following it with a success that would replace it in Param.par.
  if (ErreurRetenue.presente != 0 && etat().profondeur <= 1)
    KOB_Retour(fenetre, ' ', "", Chemin_ProfilPrincipal());
  // The answer owed for this command, given once it has run: the host that asked is answered
  // after the work, not before it nor never. An answer already given (a kept error above, or
  // the command's own) has left command mode, and nothing is sent again.
  if (etat().reponse_due != 0 && etat().reponse_due == code) {
    const char lettre = etat().lettre_due;
    etat().reponse_due = 0;
    etat().lettre_due = 0;
    if ((Mode_KOB & kModeCommandeHote) != 0)
      KOB_Retour(fenetre, lettre, "", Chemin_ProfilPrincipal());
  }
  CarteDepuisFichier = 0;
  vider_fenetre_trace();
}

// Commands whose subsystem is not wired in yet fail through Commande_NonDisponible.
void non_disponible(int64_t fenetre, CodeCommande code) {
  char libelle[64];
  const EntreeCommande* e = Commande_Entree(code);
  if (e != nullptr && e->nom != nullptr)
    std::snprintf(libelle, sizeof libelle, "Commande %d (%s)", code, e->nom);
  else
    std::snprintf(libelle, sizeof libelle, "Commande %d", code);
  Commande_NonDisponible(fenetre, libelle);
}

// IDM_EFFACE, the reset of the session state: the card zones, the invoice in progress, the
// command mode, the kept error and the parameter. The patient gone, no print is named after him.
void effacer(int64_t fenetre, CodeCommande) {
  Commande_LibererZone(ZonePS);
  Commande_LibererZone(ZoneCartePatient);
  Commande_LibererZone(ZoneDroitsPatient);
  BeneficiaireCourant_Definir(nullptr, nullptr, nullptr, nullptr);
  for (int32_t champ : {kChampEffacer, kChampPraticien, kChampPatient, kChampFacture})
    AfficherChampPanneau(fenetre, champ, "");
  Commande_Services().terminer_facture();
  Mode_KOB = 0;
  ErreurRetenue.presente = 0;
  szParam_KOB[0] = '\0';
  Fen_Vider(Fen_Trace());
}

void historique_court(int64_t fenetre, CodeCommande) {
  AfficherChampPanneau(fenetre, kChampMessage, "Historique court édité"_w1252.c_str());
}

void historique_edite(int64_t fenetre, CodeCommande) {
  AfficherChampPanneau(fenetre, kChampMessage, "Historique édité"_w1252.c_str());
}

void portail_amc(int64_t fenetre, CodeCommande) {
  const char* profil = Chemin_ProfilPrincipal();
  BoiteMessage(
      fenetre,
      "Le portail de contractualisation des organismes complémentaires va être ouvert."_w1252
          .c_str(),
      "Portail AMC", 0);
  char adresse[512];
  GetPrivateProfileString("SELAMC", "Portail", kPortailAMCParDefaut, adresse, sizeof adresse,
                          profil);
  char visionneuse[512];
  GetPrivateProfileString(Ini_SectionParametres(), "Display_command", "evince", visionneuse,
                          sizeof visionneuse, profil);
  if (!Visionneuse_Lancer(Visionneuse_Mots(visionneuse), adresse)) {
    trace("\nPortail AMC : lancement impossible de ");
    trace(visionneuse);
  }
}

GestionnaireCommande gestionnaire_par_defaut(const EntreeCommande& e) {
  switch (e.chemin) {
    case CheminCommande::Cadre:
      return nullptr;
    case CheminCommande::SousCommandes:
      return Commande_SousCommandes;
    case CheminCommande::Fonctions:
      return Commande_Fonctions;
    case CheminCommande::NonDisponible:
      return non_disponible;
    case CheminCommande::Interne:
      break;
  }
  switch (e.code) {
    case 20:
      return effacer;
    case 105:
      return historique_court;
    case 8109:
    case 9109:
      return historique_edite;
    case 9409:
      return portail_amc;
    default:
      return non_disponible;
  }
}

GestionnaireCommande gestionnaire(CodeCommande code) {
  const EntreeCommande* e = Commande_Entree(code);
  if (e == nullptr) return nullptr;
  if (code < 0 || static_cast<std::size_t>(code) >= etat().gestionnaires.size())
    return gestionnaire_par_defaut(*e);
  GestionnaireCommande installe = etat().gestionnaires[static_cast<std::size_t>(code)];
  return installe != nullptr ? installe : gestionnaire_par_defaut(*e);
}

int rapporter(int64_t fenetre, const char* ligne_etat, const char* message, const char* titre) {
  AfficherChampPanneau(fenetre, kChampErreur, ligne_etat);
  KOB_Err_Message(fenetre, message, titre, kDrapeauErreur);
  return 0;
}

bool present(const ZoneGroupes& z) { return z.utilise != 0; }

}  // namespace

void KOB_Command(int64_t fenetre, CodeCommande code) {
  ++etat().profondeur;
  debut(fenetre, code);
  if (const int32_t posee =
          OptionLettre_Commande(code, Mode_KOB, static_cast<uint8_t>(szParam_KOB[0]));
      posee != 0) {
    PosterMessage(fenetre, posee, 2);
  } else if (GestionnaireCommande g = gestionnaire(code); g != nullptr) {
    g(fenetre, code);
  }
  fin(fenetre, code);
  --etat().profondeur;
}

void Commande_RepondreApres(CodeCommande code, char lettre) {
  etat().reponse_due = code;
  etat().lettre_due = lettre;
}

void Commande_LibererZone(ZoneGroupes& zone) {
  if (zone.donnees != nullptr) Appel_KOB_LibererZoneMem(zone.donnees);
  zone = ZoneGroupes{};
}

void Commande_NonDisponible(int64_t fenetre, const char* libelle) {
  char texte[160];
  std::snprintf(texte, sizeof texte, "%s non disponible dans cette version", libelle);
  trace("\n");
  trace(texte);
  KOB_Err_Message(fenetre, texte, "Erreur au lancement de commande", kDrapeauErreur);
}

const char* NomCommande(CodeCommande code) {
  const EntreeCommande* e = Commande_Entree(code);
  return (e != nullptr && e->nom != nullptr) ? e->nom : "IDM inconnu";
}

GestionnaireCommande Commande_Gestionnaire(CodeCommande code) { return gestionnaire(code); }

GestionnaireCommande Commande_GestionnaireNonDisponible() { return non_disponible; }

int Commande_DefinirGestionnaire(CodeCommande code, GestionnaireCommande g) {
  if (Commande_Entree(code) == nullptr || code < 0 ||
      static_cast<std::size_t>(code) >= etat().gestionnaires.size())
    return 0;
  etat().gestionnaires[static_cast<std::size_t>(code)] = g;
  return 1;
}

int Garde_CartePS(int64_t fenetre, const char* titre) {
  if (present(ZonePS)) return 1;
  AfficherEtatPanneau(fenetre, kPanneauPS, 2, 2);
  return rapporter(fenetre, "Il faut lire la carte CPS", "Carte CPS non lue", titre);
}

int Garde_CartePS_B(int64_t fenetre, const char* titre) {
  if (present(ZonePS)) return 1;
  return rapporter(fenetre, "Il faut avoir lu la carte PS", "Carte CPS non lue", titre);
}

int Garde_Patient(int64_t fenetre, const char* titre) {
  if (present(ZoneCartePatient) && present(ZoneDroitsPatient)) return 1;
  AfficherEtatPanneau(fenetre, kPanneauPatient, 2, 2);
  return rapporter(fenetre, "Il faut lire la carte Orbile", "Carte Orbile non lue", titre);
}

int Garde_DeuxCartes(int64_t fenetre, const char* titre) {
  if (present(ZonePS) && present(ZoneCartePatient) && present(ZoneDroitsPatient)) return 1;
  return rapporter(fenetre, "Il faut lire les deux cartes", "Il faut lire les deux cartes", titre);
}

int Garde_Facture(int64_t fenetre, const char* titre, const char* sorte) {
  if (present(ZoneFacture)) return 1;
  char texte[96];
  std::snprintf(texte, sizeof texte, "%s%s", "Il faut avoir élaboré une "_w1252.c_str(), sorte);
  return rapporter(fenetre, texte, texte, titre);
}

void Commande_ReinitialiserPourTests() {
  hwndReturn = 0;
  Mode_KOB = 0;
  szParam_KOB[0] = '\0';
  Interact_en_cours = 0;
  CarteDepuisFichier = 0;
  ZonePS = {};
  ZoneCartePatient = {};
  ZoneDroitsPatient = {};
  EtatCartes_ReinitialiserPourTests();
  etat().gestionnaires.fill(nullptr);
  etat().profondeur = 0;
  LettreSousCommande = 0;
  ModeCommandeActif = 0;
  ReponseTcpEnAttente = 0;
  etat().reponse_due = 0;
  etat().lettre_due = 0;
  Retour_ReinitialiserPourTests();
}

// Invoice templates: act entry started from a saved template "Actes_<name>.par" of the
// templates folder (commands 172, 173, 182, 183), and the invoice in progress saved as one
// (command 174).
//
//   172  the template's acts, then formatting after entry (bit 0x40)
//   173  the same, with the parameter "HVVVVVVV" (acts taken without their dialogs)
//   182  the template's acts, entry continued from Actes.par ("/C")
//   183  the same, with the parameter "HVVVVVVV"
//
// A template names supplementary CCAM codes by a letter 'X', 'Y' or 'Z' standing for the
// first use of that code in the invoice ('1') or a later one ('2'); the three counters restart
// with an invoice that holds no act yet.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "chemins.h"
#include "commandes_facture_interne.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fusion_profils.h"
#include "messages_postes.h"
#include "mode_commande.h"
#include "profils.h"
#include "ressources.h"
#include "retour.h"

using namespace thelvane::cp1252;

namespace {

// Built-in edition option of reduced templates: only the act keys are taken.
constexpr int32_t kOptionModelesReduits = 25;
constexpr uint64_t kBitSousCommandes = 0x100000;
constexpr uint64_t kBitGestionFacture = 0x40000000;
constexpr std::size_t kTailleType = 128;
constexpr std::size_t kTypeAvecNombre = 123;

// Uses of 'X', 'Y' and 'Z' since the counters were reset.
std::array<int32_t, 3>& compteurs() {
  static std::array<int32_t, 3> c{};
  return c;
}

constexpr const char* kClesPrestation[] = {
    "Code",          "Quantite",         "Coefficient",        "Code_CCAM",
    "Modificateurs_CCAM", "Code_suppl_CCAM", "Code_affine",   "Montant_honoraires",
    "Qualificatif_depense", "Domicile",     "D_JF",              "Nuit",
    "Urgence"};
constexpr const char* kClesMT[] = {"Code_PdS", "Top_MT"};

std::string lire(const char* section, const char* cle, const std::string& fichier) {
  return Ini_LireCle(section, cle, "", fichier.c_str(), 8192);
}

std::string fichier_interface(const char* nom) {
  char chemin[1024] = {};
  Chemin_FichierInterface(nom, chemin, sizeof chemin);
  return chemin;
}

constexpr std::size_t kNomModeleMax = 63;

bool modele_du_dossier(const char* chemin, const char* types) {
  const char* barre = std::strrchr(chemin, '/');
  if (barre == nullptr) return false;
  const std::string nom(barre + 1);
  return std::string(chemin, static_cast<std::size_t>(barre - chemin)) == types &&
         nom.size() <= kNomModeleMax && Chemin_NomSimple(nom.c_str()) != 0 &&
         nom.find("..") == std::string::npos;
}

int32_t nombre_codes(const std::string& codes) {
  int32_t n = 1;
  for (char c : codes) n += c == '+' ? 1 : 0;
  return n;
}

}  // namespace

int32_t FactureType_CopierModele(const char* modele, const char* actes, int32_t reduit) {
  if (reduit == 0) return Ini_Fusionner(actes, modele) != 0 ? 1 : 0;
  if (access(modele, R_OK) != 0) return 0;
  const auto ajouter = [&](const char* section, const char* cle) {
    const std::string valeur = lire(section, cle, modele);
    if (!valeur.empty()) Ini_AjouterListe(section, cle, valeur.c_str(), actes);
  };
  for (const char* cle : kClesPrestation) ajouter("Prestation", cle);
  for (const char* cle : kClesMT) ajouter("MT", cle);
  return 1;
}

std::string FactureType_RecoderSupplements(const std::string& liste) {
  std::string resultat;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = liste.find('+', debut);
    std::string element = liste.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
    if (!element.empty() && element[0] >= 'X' && element[0] <= 'Z') {
      int32_t& n = compteurs()[static_cast<std::size_t>(element[0] - 'X')];
      element[0] = ++n == 1 ? '1' : '2';
    }
    resultat += element;
    if (fin == std::string::npos) break;
    resultat += '+';
    debut = fin + 1;
  }
  return resultat;
}

void FactureType_ReinitialiserCompteurs() { compteurs().fill(0); }

namespace commandes_facture {

// Commands 172, 173, 182 and 183.
void modele(int64_t fenetre, CodeCommande code) {
  char types[1024] = {};
  Chemin_RepertoireTravail("Types", types, sizeof types);
  char chemin[1024] = {};
  services().FactureType_Choisir(0, 0, types, chemin, sizeof chemin);
  // The chosen template is a file of the templates folder named by a bare name of at most 63
  // characters: any other path chooses nothing.
  if (!modele_du_dossier(chemin, types)) chemin[0] = '\0';
  if (chemin[0] == '\0') {
    if ((Mode_KOB & kModeCommandeHote) != 0 && (Mode_KOB & kBitSousCommandes) != 0)
      KOB_Err_Message(fenetre, "Facture type non sélectionnée"_w1252.c_str(), "Erreur de saisie",
                      kDrapeauErreur);
    return;
  }
  std::string codes = lire("Prestation", "Code", chemin);
  if (codes.empty()) codes = lire("Prestation_1", "Code", chemin);
  if (codes.empty()) return;
  const int32_t nombre = nombre_codes(codes);

  const std::string actes = fichier_interface("Actes.par");
  const std::string en_cours = lire("Reference", "En_cours", actes);
  const std::string type = lire("Reference", "Type", actes);
  Ini_ViderSiModifie(actes.c_str());
  unlink(actes.c_str());

  const bool reduit = Ressource_Existe(kOptionModelesReduits) != 0;
  FactureType_CopierModele(chemin, actes.c_str(), reduit ? 1 : 0);
  if (!en_cours.empty()) WritePrivateProfileString("Reference", "En_cours", en_cours.c_str(), actes.c_str());
  if (!type.empty()) WritePrivateProfileString("Reference", "Type", type.c_str(), actes.c_str());

  if (ZoneFacture.donnees == nullptr ||
      KOB_Struct_exists(kGroupeActe, 1, ZoneFacture.donnees, ZoneFacture.utilise) == 0)
    FactureType_ReinitialiserCompteurs();
  const std::string supplements = lire("Prestation", "Code_suppl_CCAM", actes);
  if (!supplements.empty())
    WritePrivateProfileString("Prestation", "Code_suppl_CCAM",
                              FactureType_RecoderSupplements(supplements).c_str(), actes.c_str());

  Ini_FusionnerSection(actes.c_str(), fichier_interface("Patient.par").c_str(), "Remboursement");

  const char* barre = std::strrchr(chemin, '/');
  std::string nom((barre != nullptr ? barre + 1 : chemin));
  nom = nom.substr(0, kTailleType);
  if (nom.size() < kTypeAvecNombre) nom += " (" + std::to_string(nombre) + ")";
  WritePrivateProfileString("Reference", "Type", nom.c_str(), actes.c_str());

  Mode_KOB = (Mode_KOB & kModeCommandeHote) | kBitSaisie;
  CarteDepuisFichier = 1;
  std::string parametre;
  if ((code == 173 || code == 183) && !reduit) {
    parametre = "HVVVVVVV";
    if (lire("Assurance", "Nature", actes) == "10") {
      if (lire("Assurance", "Accident", actes).empty()) services().Assurance_QuestionAccident(fenetre);
      parametre[4] = 'H';
    }
  }
  if (code == 172 || code == 173) Mode_KOB |= kBitFormatage;
  if (code == 182 || code == 183) parametre += "/C";
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", parametre.c_str());

  ErreurRetenue.mode_kob = Mode_KOB;
  LettreSousCommande = 0;
  PosterMessage(fenetre, 61, 1);
}

// Command 174: the invoice in progress saved as a template, named by the parameter from its
// second character when the invoice management sent it (bit 0x40000000).
// A host's letter ('%' then 'E') is answered once the template is saved, '%' with no text, or
// with the error that stopped it.
void enregistrer_modele(int64_t fenetre, CodeCommande) {
  message(fenetre, "Enregistrement facture type en cours...");
  char identifiant[kTailleParamKOB] = {};
  const bool hote = (Mode_KOB & kModeCommandeHote) != 0 && (Mode_KOB & kBitGestionFacture) != 0;
  if ((Mode_KOB & kBitGestionFacture) != 0) {
    if (szParam_KOB[0] != '\0') std::snprintf(identifiant, sizeof identifiant, "%s", szParam_KOB + 1);
    Mode_KOB &= ~kBitGestionFacture;
  }
  if (services().Facture_EnregistrerModele(fenetre, identifiant) == 0) {
    message(fenetre, "Enregistrement facture type effectué"_w1252.c_str());
    if (hote) KOB_Retour(fenetre, '%', "", Chemin_ProfilPrincipal());
    return;
  }
  erreur(fenetre, "Facture type non enregistrée"_w1252.c_str());
  // A refusal that reported nothing (a template kept rather than replaced) still fails the
  // host's command: the dispatcher's end answers the kept error.
  if (hote && ErreurRetenue.presente == 0)
    KOB_Err_Message(fenetre, "Facture type non enregistrée"_w1252.c_str(),
                    "Enregistrement facture type", kDrapeauErreur);
}

}  // namespace commandes_facture

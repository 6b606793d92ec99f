#pragma once
// What the electronic patient card's context requests and remote signature share inside this
// folder: the process-wide state, the request frame and the small profile helpers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace eob {

inline constexpr uint32_t kDrapeauxEchange = 0x80008;
inline constexpr std::size_t kTailleReponse = 16384;
inline constexpr int32_t kDrapeauErreur = 0x08;
inline constexpr int32_t kPanneauStatut = 2;
inline constexpr const char* kTitreECarte = "eCarte Orbile";
inline constexpr const char* kTitreTeleservice = "T\xE9l\xE9service Assurance Maladie";
// The service's host is a deployment value: the settings name it.
inline constexpr const char* kHoteParDefaut = "";

struct Etat {
  std::unique_ptr<char[]> reponse;  // the answer text of the last request
  std::vector<uint8_t> patient;     // the compact patient record
  uint64_t patient_capacite = 0;
  uint64_t patient_utilise = 0;
  uint8_t* signature = nullptr;     // the remote signature zone (std::malloc'd)
  uint64_t signature_utilise = 0;
  int32_t erreur_signature = 0;
};
Etat& etat();

const char* profil();
std::string cle(const char* section, const char* nom, const char* defaut, uint32_t taille,
                const char* fichier = nullptr);
void ecrire(const char* section, const char* nom, const char* valeur);
std::string chemin_patient();
void erreur(int64_t fenetre, const std::string& message, const char* titre);
// The answer text with the context token's value masked, for the trace window.
std::string sans_jeton(std::string_view texte);

struct Statistique {
  // Appends one line to today's statistics file (created 0600 with its header).
  static void ecrire_ligne(const std::string& ligne);
};

// Steps 1 to 13 shared by the four requests: settings of `section`, the CPS assertion, the
// exchange, the statistics line, Patient_EOB.par and the failure messages.
class Trame {
 public:
  Trame(int64_t fenetre, const char* section, bool contexte);
  // True when the answer came back without a service error. The request's failure flag
  // (ECV_EchecDernierAppel) is reset as it starts and set when it fails.
  bool executer();
  bool service_en_erreur() const { return service_en_erreur_; }
  bool assertion_echouee() const { return assertion_echouee_; }

 private:
  bool demander();

  int64_t fenetre_;
  const char* section_;
  bool contexte_;
  bool service_en_erreur_ = false;
  bool assertion_echouee_ = false;
  bool echange_echoue_ = false;
  std::string statistique_;
};

}  // namespace eob

object TestForm: TTestForm
  Left = 10
  Top = 20
  Width = 200
  Height = 100
  Caption = 'Test'
  OnCreate = FormCreate
  object Timer1: TTimer
    Enabled = False
    Interval = 5
    OnTimer = Timer1Timer
  end
end
